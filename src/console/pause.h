// Key-press pauses: keys come from the terminal's one reader (console/terminal_input.h);
// standard input is read only in the interactive session, where it is the terminal.
#pragma once

// Prints the message, waits for one key press and consumes one key code. Without
// a console keyboard it prints the message and goes on at once. False when
// Ctrl+C was pressed instead: the statement is to end there.
bool wait_key(const char* message);

// wait_key with "\nPress any key for exit...", then ends the process with the
// given status once all buffered output is written. At a terminal the key press
// is followed by a line end, so that the shell's prompt starts on its own line.
[[noreturn]] void wait_key_and_exit(int status);

// Ends the run after an error, with `status`. In a console that closes with
// the process (terminal_closes_at_exit) it first waits for a key as
// wait_key_and_exit does, so that the report can be read; elsewhere at once.
[[noreturn]] void exit_after_error(int status);
