// Standard output through one fixed buffer that only this layer touches. At a
// terminal it is line buffered: every line end is written out at once;
// redirected, output goes out in large blocks. Callers flush before any wait.
//
// A write that fails ends the output for good: nothing more is written, the
// failure is reported once on standard error (not when the reader has gone
// away: EPIPE), and output_failed() tells the callers to stop their work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/cell_layout.h"

constexpr size_t output_capacity = 1 << 16;

// Sends output to `fd`; `immediate` writes through at each line end.
void output_init(int fd, bool immediate);

// output_init for standard output. At a terminal it is immediate and shows
// server text as the locale in force (setlocale) can show it
// (display_mode_for), decided here once for the run.
void output_init_stdout();

// How server text is shown from now on, by the locale in force (make_text_layout);
// output_init sets display_mode::bytes.
void output_set_display(display_mode mode);
display_mode output_display();

// Writes out what is held. False once output has failed.
bool output_flush();

// Writes out what is held up to the end of the last line ended with
// output_char('\n') (a row, a header line, a report), keeping what follows:
// for the moments the client waits on the server (client/connection_waits.h).
// When the buffer fills, the same rule makes room, so that output into a pipe
// or a file stops at the end of a row unless a row is larger than the buffer.
void output_write_whole();

// The same for a signal handler that ends the process: async-signal-safe,
// moves nothing, and writes nothing while a write of the buffer was cut short
// by the signal (it may have written any part). output_init_stdout registers
// it with set_ending_action (platform/process.h).
void output_write_whole_at_end();

// True once a write has failed: stop the work, read and run nothing more.
bool output_failed();

// Flushes what is left, puts the terminal back (platform/terminal.h) and
// closes the output: the exit status for the end of the run, `status` when
// all was written, 1 after a write error, 141 (as for a process ended by
// SIGPIPE) when the reader had gone.
int output_finish(int status);

// One line "sqlcon: <what>: <error text>" on standard error.
void output_warning(const char* what, int error_number);
// One line "sqlcon: <text>" on standard error.
void output_message(const char* text);

void output_bytes(const char* bytes, size_t length);
void output_char(char c);
// Appends a text; at a terminal, one that holds a line end is written out.
void output_text(const char* text);
void output_repeat(char c, size_t count);
void output_spaces(size_t count);
void output_unsigned(uint64_t value);
void output_signed(int64_t value);

// ---- Server text: converted or not, and at a terminal made safe ----
// The bytes passed in (the library's) are never changed. At a terminal what it
// cannot show is shown as visible text (see console/cell_layout.h); widths and
// the columns returned count what the screen shows. Elsewhere they count bytes.

// Writes a text through the active code-page conversion (values, error and
// info texts), escaped after the conversion.
void output_converted(const char* text, size_t length);

// Writes a text that is not converted (names of columns and tables, default
// values); returns the columns it took.
size_t output_server_text(const char* text, size_t length);
// The columns output_server_text would take for the text.
size_t output_server_text_columns(const char* text, size_t length);

// One cell of a row: the value (null: null_text) through the conversion, then
// cell_padding(width, its columns) spaces.
void output_cell(const char* value, size_t length, size_t width);
// The columns output_cell takes for the value, without the padding.
size_t output_cell_columns(const char* value, size_t length);
