// Start-up: the four prompts, the connection and the capability list.
#pragma once

#include <mysql.h>

#include "client/error_report.h"

// True with the connection open. A refused connection ends the process after
// its report and a key press; false when the client could not even try
// (standard output failed, the library could not be set up).
bool connect_to_server(MYSQL* connection);

// Closes the connection once; later calls do nothing. Closing does not read
// what the server is still sending.
void close_connection(MYSQL* connection);

// The capability flags of bits 0 to 13 that are set, one name per line.
void print_capabilities(unsigned long capabilities);

// Opens another connection with the start-up answers and the very same
// options, for a short request beside the main connection (stopping its
// statement). Safe to call from another thread while the main connection is
// in use. False with the library's error in `failure`; the handle is closed then.
bool open_second_connection(MYSQL* connection, error_report* failure);
