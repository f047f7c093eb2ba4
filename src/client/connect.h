// Start-up: the four prompts, the connection and the capability list. The
// answers live here, the password in one buffer only, wiped when the
// connection is closed, when it could not be opened, and at exit.
#pragma once

#include <mysql.h>

#include "client/error_report.h"

// True with the connection open. A refused connection ends the process after
// its report and a key press; false when the client could not even try
// (standard output failed, the library could not be set up, an option file
// holds a setting the library would misread).
bool connect_to_server(MYSQL* connection);

// Every option of a handle, set before connecting: the option group, TLS
// whenever the server offers it (required and verified as the option files
// ask), the clear-text password only over TLS, LOAD DATA LOCAL off unless
// asked for, a connect timeout. False, with a message on standard error, when
// the library refused one or an option file could not be used.
bool configure_connection(MYSQL* handle);

enum class open_outcome {
    opened,    // the handle is connected
    refused,   // the connection failed: `failure` holds its report
    not_tried, // the handle could not be set up: a message is on standard error
};

// mysql_init, configure_connection and the connection with the four answers,
// then the checks the library does not make itself (TLS required but not in
// use) and reconnecting switched off. Unless opened, the handle is closed.
open_outcome open_connection(MYSQL* handle, error_report* failure);

// Closes a handle that open_connection connected, wiping the library's copy of
// the password first.
void close_wiping_password(MYSQL* handle);

// Whether the connection is open: connected, and not closed since.
bool connection_is_open();

// Closes the connection once; later calls do nothing. Closing does not read
// what the server is still sending. The password is wiped: nothing needs it
// any more.
void close_connection(MYSQL* connection);

// The capability flags of bits 0 to 13 that are set, one name per line.
void print_capabilities(unsigned long capabilities);

// Opens another connection with the start-up answers and the very same
// options, for a short request beside the main connection (stopping its
// statement). False with the library's error in `failure`; the handle is
// closed then.
bool open_second_connection(MYSQL* connection, error_report* failure);
