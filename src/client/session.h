// The session: the one connection of the run, what it was opened with and
// whether it is open. The entry owns it; close_session alone closes it.
#pragma once

#include <mysql.h>

#include "client/connection_setup.h"
#include "client/local_infile.h"
#include "client/option_files.h"
#include "client/startup_prompts.h"

struct session {
    MYSQL handle;               // the connection
    bool open;                  // connected, and not closed since
    startup_answers answers;    // host, port, user and password
    security_settings settings; // what the option files ask of TLS and the rest
    local_infile_guard infile;  // LOAD DATA LOCAL requests on this connection
    login_state login;          // the judgement of the connection's login, while it connects
};

enum class session_start {
    open,        // connected, the banner printed
    refused,     // the connection was refused: its report is printed
    not_started, // the client could not even try (an answer refused, standard
                 // output failed, the library could not be set up, an option
                 // file holds a setting that cannot be taken as written)
};

// Reads the option files and the answers, connects and prints the banner.
// Whatever the outcome, MYSQL_PWD is gone from the environment afterwards,
// and the password is wiped unless the session is open.
session_start open_session(session* current);

// What a second connection is opened with, read-only.
connection_view session_view(const session* current);

// Closes the connection once, wiping the library's copy of the password;
// later calls do nothing. Closing does not read what the server still sends.
void close_session(session* current);
