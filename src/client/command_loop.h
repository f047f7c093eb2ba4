// The read-and-dispatch loop between the connection and its closing.
#pragma once

#include <mysql.h>

// Runs commands from the process arguments, then from standard input, until
// "quit", "exit" or the end of standard input. `interactive`: standard input
// and output are terminals, and Ctrl+C never ends the run.
void command_loop(MYSQL* connection, int argc, char** argv, bool interactive);
