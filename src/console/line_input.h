// Line input from a buffered stream into caller-owned buffers.
//
// Carriage returns are dropped wherever they stand, a byte 26 ends the input for
// good, a zero byte ends the stored text. A line longer than the buffer is read to
// its end and its tail discarded, so the tail never becomes the next line.
#pragma once

#include <cstddef>
#include <cstdio>

struct line_read {
    bool ended;       // no line at all: the input is over (buffer holds "")
    bool too_long;    // the line had more than size - 1 bytes; the first size - 1 are kept
    bool had_zero;    // the line held a zero byte; the text stops before it
    bool interrupted; // Ctrl+C was pressed while the line was edited (buffer holds "")
    bool unseen_failed = false; // read_line_hidden: echo stayed on, nothing was read
};

// No line: `ended` at the end of input, `interrupted` after Ctrl+C; the
// buffer holds "".
line_read no_line(char* buffer, bool ended, bool interrupted);

// Reads one line from `in` into `buffer` (size >= 1) without its line end.
line_read read_line_from(FILE* in, char* buffer, size_t size);

// read_line_from standard input, after flushing standard output.
line_read read_line(char* buffer, size_t size);

// Sets how lines are read: through the line editor when `interactive`
// (standard input and output are terminals) and it can be set up.
void line_input_start(bool interactive);

// Lines come from the interactive session's terminal (line_input_start).
bool line_input_interactive();

// Writes `prompt` and reads one line as read_line does; at an interactive
// terminal through the line editor, and into its history when `history`.
line_read read_line_prompted(const char* prompt, char* buffer, size_t size, bool history);

// Writes `prompt` and reads a line without showing it. In the interactive
// session the keys come from the terminal's reader: Backspace and Ctrl+U
// edit, Ctrl+D on an empty answer ends the input, and after a stop the prompt
// is shown again with what was typed before it dropped. Elsewhere it is
// read_line with the terminal's echo switched off while standard input is a
// terminal; one line end is written to the terminal afterwards. When echo
// cannot be switched off nothing is read (unseen_failed). The bytes of the
// line read leave no copy in the input buffer where the C library allows it.
line_read read_line_hidden(const char* prompt, char* buffer, size_t size);
