// The set-up of a connection: the options of a handle, the login gate, TLS and
// the connecting itself, for the session's connection and the short-lived one
// that stops a statement alike.
#pragma once

#include <mysql.h>

#include "client/error_report.h"
#include "client/local_infile.h"
#include "client/login_gate.h"
#include "client/option_files.h"
#include "client/startup_prompts.h"

// What a connection is opened with: written at start-up, read-only after it,
// so that another thread may open a connection beside the session's.
struct connection_view {
    const startup_answers* answers;
    const security_settings* settings;
};

// mysql_init and every option a handle is set up with: the option group, TLS
// whenever the server offers it (required and verified as the option files
// ask), the login gate, the clear-text password only over TLS, LOAD DATA LOCAL
// off unless turned on and answered by `infile`, a connect timeout. Null when
// set up; else what failed, and the handle is closed. It reports nothing
// itself: the second connection is opened off the main thread.
const char* configure_connection(MYSQL* handle, const security_settings* settings,
                                 local_infile_guard* infile);

// Connects a configured handle with the answers, every packet of its login
// judged with `login` (the caller's, used only while this runs), all of it
// within the connect timeout or the thread's own wait deadline, whichever
// comes first. False with the report in `failure`, the handle closed.
// `terminal`: questions of the dialog method may be asked at the terminal.
// Once connected, the socket has keepalive (platform/socket_control.h; a
// failure to set it is one warning on standard error) and the calling
// thread's waits have the read and write limits of the option files.
bool connect_with_answers(MYSQL* handle, const connection_view* view, bool terminal,
                          login_state* login, error_report* failure);

// Closes a connected handle, wiping the library's copy of the password first.
void close_wiping_password(MYSQL* handle);

// The capability flags of bits 0 to 13 that are set, one name per line.
void print_capabilities(unsigned long capabilities);

// Opens another connection with the very same options and checks, for a short
// request beside the session's (stopping its statement). Safe off the main
// thread. False with the library's error in `failure`; the handle is closed
// then. Close it with close_wiping_password.
bool open_second_connection(MYSQL* handle, const connection_view* view, local_infile_guard* infile,
                            error_report* failure);
