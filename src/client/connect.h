// Start-up: the four prompts, the connection and the capability list.
#pragma once

#include <mysql.h>

// True with the connection open. A refused connection ends the process after
// its report and a key press; false when the client could not even try
// (standard output failed, the library could not be set up).
bool connect_to_server(MYSQL* connection);

// Closes the connection once; later calls do nothing. Closing does not read
// what the server is still sending.
void close_connection(MYSQL* connection);

// The capability flags of bits 0 to 13 that are set, one name per line.
void print_capabilities(unsigned long capabilities);
