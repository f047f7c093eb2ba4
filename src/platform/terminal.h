// The terminal, behind a narrow interface: echo control for standard input,
// the line editor's mode and bracketed paste, and the console keyboard for key
// pauses. Every change to a terminal's settings is recorded here and undone by
// terminal_restore, which the signal handlers (platform/process.h) and exit
// also call, so no way out of the program leaves a terminal changed. A stop
// (Ctrl+Z) puts the recorded settings back and applies the changed ones again
// when the process goes on.
#pragma once

#include <cstddef>

// Registers terminal_restore to run at exit (once). False when it could not be.
bool terminal_restore_at_exit();

// Undoes every setting this layer changed. Idempotent and async-signal-safe.
void terminal_restore();

// Puts back the settings before every change in force, keeping the record;
// terminal_resume applies the changes again. Both async-signal-safe.
void terminal_suspend();
void terminal_resume();

// ---- Echo control for the password prompt ----

bool stdin_is_terminal();
bool stdout_is_terminal();
// False when the terminal's settings could not be changed (or put back).
bool echo_off();
bool echo_restore();
// Writes one line end to the terminal on standard input (not to standard output).
void terminal_write_line_end();

// ---- The line editor's terminal (standard input and output) ----

// Records the settings of standard input before the line editor changes them,
// and switches bracketed paste on. False when they could not be read.
bool editor_mode_begin();
// Records the settings the line editor has put in force, to apply them again
// after a stop.
void editor_mode_applied();
// Bracketed paste off; the line editor has put its settings back itself.
void editor_mode_end();

// ---- Console keyboard: the controlling terminal (CONIN$ on Windows), never standard input ----

// Key codes as a pause sees them: a character key gives its byte (the first
// byte of a multi-byte UTF-8 character in a UTF-8 locale); a function, cursor
// or editing key gives 0 and then its extended code (the final byte of the
// escape sequence the terminal sent).
constexpr int no_keyboard = -1;
constexpr int key_interrupted = -2; // Ctrl+C was recorded during the wait

// Blocks until one key code is available and consumes it. Returns no_keyboard
// when there is no controlling terminal or it can no longer be read, and
// key_interrupted when a Ctrl+C press is pending (platform/process.h). Keys
// typed ahead are kept for the following reads.
int keyboard_read_code();

// Forgets the keys typed ahead of the reads so far, so that none reaches
// anything but a pause.
void keyboard_discard_typed_ahead();

// The locale's character set is UTF-8 (call after setlocale).
bool locale_is_utf8();
