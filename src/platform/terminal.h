// The terminal, behind a narrow interface: echo control for standard input,
// the interactive session's mode and bracketed paste, the line editor's mode,
// and the raw bytes of the terminal that keys come from (what they mean is
// decided in console/, not here). Every change to a terminal's settings is
// recorded here and undone by terminal_restore, which exit and the handlers
// of every signal that ends the process from outside (platform/process.h)
// call. Only what no program can catch (SIGKILL) or a fault of the program
// itself (SIGSEGV, left to its default) ends it with a terminal changed. A
// stop (Ctrl+Z) puts the recorded settings back and applies the changed ones
// again when the process goes on.
#pragma once

#include <cstddef>

// Registers terminal_restore to run at exit (once). False when it could not be.
bool terminal_restore_at_exit();

// Undoes every setting this layer changed. Idempotent and async-signal-safe.
void terminal_restore();

// What terminal_restore writes to standard output first while a line is read
// at the terminal (at most 64 bytes): the moves that take the cursor below the
// line and a line end, so that whatever the shell writes after a signal ended
// the process starts on a line of its own. Clear it once the line is read.
void terminal_leave_text_set(const char* bytes, size_t length);
void terminal_leave_text_clear();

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

// ---- The session's terminal: standard input and output, interactive ----

// Starts the interactive session on standard input: keys reach the program
// one by one and without echo, also while a statement runs (they wait in the
// terminal until a pause or the next line takes them), Ctrl+C and Ctrl+Z
// still signal, and bracketed paste is on. False when the settings could not
// be changed; terminal_restore ends it.
bool session_mode_begin();

// Records the settings of standard input before the line editor changes them.
void editor_mode_begin();
// Records the settings the line editor has put in force, to apply them again
// after a stop.
void editor_mode_applied();
// The line editor has put back what it found at its start; the session's
// settings are applied again.
void editor_mode_end();

// Ctrl+C and Ctrl+Z typed on standard input's terminal signal (ISIG is on).
// The line editor switches them off only while it takes one character as it
// is (Ctrl+V); true when the settings cannot be read.
bool terminal_keys_signal();

// ---- Raw input: the bytes of the one terminal that keys come from ----

// Where terminal_read takes its bytes: standard input in an interactive
// session, else the controlling terminal (never standard input), for pauses.
enum class input_source { standard_input, keyboard };
// False when the source is no terminal (there is no controlling terminal).
bool terminal_input_open(input_source source);

// For a pause outside the session: keys one by one, without echo, until
// key_mode_end. False when the settings could not be changed.
bool key_mode_begin();
void key_mode_end();

constexpr long read_nothing = -1;     // nothing came within the time
constexpr long read_interrupted = -2; // a Ctrl+C press is pending (platform/process.h)
constexpr long read_resumed = -3;     // the process went on after a stop: show the screen again
constexpr long read_resized = -4;     // the window has a new size
constexpr long read_failed = -5;      // the terminal can no longer be read

// Reads what the terminal holds, at most `size` bytes, waiting at most
// timeout_ms (-1: for ever) for the first. 0 at the end of input. A pending
// Ctrl+C press is told before any byte.
long terminal_read(unsigned char* buffer, size_t size, int timeout_ms);

// The window's width in columns, 0 when unknown.
unsigned terminal_columns();

// The terminal is the process's alone and goes when it ends: a Windows
// console that the system opened for this process (started by a
// double-click or a shortcut), whose window would close on a message left
// at the end. Never on POSIX.
bool terminal_closes_at_exit();

// The locale's character set is UTF-8 (call after setlocale). At the Windows
// console: its output code page, read at the first call, is 65001.
bool locale_is_utf8();

// Which of the bytes 0x80 to 0xFF the terminal shows as a printable
// character (printable[byte - 0x80]), when its character set takes one byte
// a character: on POSIX the locale in force (setlocale) decides, at the
// Windows console its output code page. False, with nothing filled in, when
// its characters may take more than one byte.
bool terminal_high_bytes_printable(bool printable[128]);
