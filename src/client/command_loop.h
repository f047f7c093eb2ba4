// The read-and-dispatch loop between the connection and its closing.
#pragma once

#include "client/session.h"

// Runs commands from the process arguments, then from standard input, until
// "quit", "exit" or the end of standard input. `interactive`: standard input
// and output are terminals; Ctrl+C then drops the line being typed or stops
// the statement, and never ends the run. Otherwise a press during a statement
// ends the run once the statement has stopped, with the status of SIGINT.
void command_loop(session* current, int argc, char** argv, bool interactive);
