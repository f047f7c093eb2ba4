// Where the line editor (libedit) puts a prompt and the line being edited on
// the screen, worked out as libedit lays them out: a prompt character and a
// printable character take their wcwidth (a combining mark none), a wide
// character that does not fit at the end of a row goes to the next one after
// blanks, a tab runs to the next multiple of 8, a line end starts a new row,
// a control character shows as ^X, any other unprintable one as \U+XXXX. A
// row that is filled puts what follows at the start of the next one. Pure,
// over the locale in force (wcwidth, iswprint), so that the tests and the
// editor agree on rows without a terminal.
#pragma once

#include <cstddef>

// One place on the screen, counted from the prompt's first column.
struct screen_place {
    size_t row;
    size_t column;
};

struct line_places {
    screen_place cursor; // where the cursor stands
    screen_place end;    // where drawing stopped, after the last character
};

// The places of the cursor (before text[cursor]; cursor == length: after the
// last character) and of the end, for `prompt` (ASCII or any text of the
// locale) and text[0, length) in rows of `columns` (> 0) columns.
line_places lay_out_line(const char* prompt, const wchar_t* text, size_t length, size_t cursor,
                         size_t columns);

// The line holds a character that libedit's own drawing leaves wrong on the
// screen after edits near it: a printable character whose width is not one
// column (a combining mark, a wide character).
bool line_needs_own_drawing(const wchar_t* text, size_t length);

// Draws `prompt` and the text as lay_out_line places them, for a terminal
// whose cursor stands at the prompt's first column, handing the bytes (in the
// locale's encoding) to `emit` in order. Rows wrap where the terminal wraps
// them by itself (an xterm's automatic margins), a line end is CR LF; the
// cursor is left at lay_out_line's end.
void draw_line(const char* prompt, const wchar_t* text, size_t length, size_t columns,
               void (*emit)(const char* bytes, size_t length, void* context), void* context);

// The moves from `from` to `to` with the cursor controls of an
// xterm-compatible terminal (CSI A, B, C and a carriage return) into
// out (size >= 64); returns their length.
size_t cursor_moves(screen_place from, screen_place to, char* out);
