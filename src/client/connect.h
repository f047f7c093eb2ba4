// Start-up: the four prompts, the connection and the capability list.
#pragma once

#include <mysql.h>

// Returns only with the connection open; a failed connection ends the process
// after its report and a key press.
void connect_to_server(MYSQL* connection);

// The capability flags of bits 0 to 13 that are set, one name per line.
void print_capabilities(unsigned long capabilities);
