// The terminal, behind a narrow interface: echo control for standard input and
// the console keyboard for key pauses. Every change to a terminal's settings is
// recorded here and undone by terminal_restore, which the signal handlers
// (platform/process.h) and exit also call, so no way out of the program leaves a terminal changed.
#pragma once

// Registers terminal_restore to run at exit (once). False when it could not be.
bool terminal_restore_at_exit();

// Undoes every setting this layer changed. Idempotent and async-signal-safe.
void terminal_restore();

// ---- Echo control for the password prompt ----

bool stdin_is_terminal();
// False when the terminal's settings could not be changed (or put back).
bool echo_off();
bool echo_restore();
// Writes one line end to the terminal on standard input (not to standard output).
void terminal_write_line_end();

// ---- Console keyboard: the controlling terminal, never standard input ----

// Key codes as a pause sees them: a character key gives its byte; a function,
// cursor or editing key gives 0 and then its extended code (the final byte of
// the escape sequence the terminal sent).
constexpr int no_keyboard = -1;

// Blocks until one key code is available and consumes it. Returns no_keyboard
// when there is no controlling terminal or it can no longer be read.
int keyboard_read_code();
