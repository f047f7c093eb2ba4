// The read-and-dispatch loop between the connection and its closing.
#pragma once

#include "client/session.h"

// Runs commands from the process arguments, then from standard input, until
// "quit", "exit" or the end of standard input. `interactive`: standard input
// and output are terminals; Ctrl+C then drops the line being typed or stops
// the statement, and never ends the run. Otherwise a press during a statement
// ends the run once the statement has stopped, with the status of SIGINT.
void command_loop(session* current, int argc, char** argv, bool interactive);

// The arguments that hold a secret (history_is_secret) leave the command line
// the system shows to other processes at once, where that is a copy apart
// from argv (hide_command_line_argument); argv itself is wiped as each one is
// taken.
void hide_secret_arguments(int argc, char** argv);
