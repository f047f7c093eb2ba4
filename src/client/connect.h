// Start-up: the four prompts, the connection and the capability list. The
// answers live here, the password in one buffer only: kept for the connection
// that stops a statement, wiped when the connection could not be opened and
// at exit.
#pragma once

#include <mysql.h>

#include "client/error_report.h"

// True with the connection open. A refused connection ends the process after
// its report and a key press; false when the client could not even try
// (standard output failed, the library could not be set up, an option file
// holds a setting the library would misread).
bool connect_to_server(MYSQL* connection);

// mysql_init and every option a handle is set up with, for the main
// connection and the short-lived one that stops a statement alike: the option
// group, TLS whenever the server offers it (required and verified as the
// option files ask), the clear-text password only over TLS, LOAD DATA LOCAL
// off unless turned on, a connect timeout. Null when set up; else what
// failed, and the handle is closed. It reports nothing itself: the second
// connection is opened off the main thread.
const char* configure_connection(MYSQL* handle);

// Closes a connected handle, wiping the library's copy of the password first.
void close_wiping_password(MYSQL* handle);

// Whether the connection is open: connected, and not closed since.
bool connection_is_open();

// Closes the connection once; later calls do nothing. Closing does not read
// what the server is still sending.
void close_connection(MYSQL* connection);

// The capability flags of bits 0 to 13 that are set, one name per line.
void print_capabilities(unsigned long capabilities);

// Opens another connection with the start-up answers and the very same
// options and checks, for a short request beside the main connection
// (stopping its statement). Safe to call from another thread while the main
// connection is in use. False with the library's error in `failure`; the
// handle is closed then. Close it with close_wiping_password.
bool open_second_connection(MYSQL* connection, error_report* failure);
