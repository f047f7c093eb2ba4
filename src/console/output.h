// Standard output through one fixed buffer that only this layer touches. At a
// terminal it is line buffered: every line end is written out at once, but
// for the rows of a result, which go out in blocks as redirected output
// always does. Callers flush before any wait; the session also before it
// waits for the server (client/main.cpp), so that rows that arrived are shown.
//
// A write that fails ends the output for good: nothing more is written, the
// failure is reported once on standard error (not when the reader has gone
// away: EPIPE), and output_failed() tells the callers to stop their work.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// ---- The rows of a result ----

// How a result's rows are written, decided once for the result.
struct output_rows {
    const size_t* widths; // each column's width (column_width), one per column
    unsigned int count;   // the columns
    bool as_bytes;        // cells are their bytes: no terminal, no conversion (count > 0)
    bool ascii_as_bytes;  // at a terminal, no conversion: printable ASCII is its bytes (count > 0)
    size_t room;          // what output_row needs free to take its own path
};

// The rows of a result with `count` columns of these widths, as output is now.
output_rows output_rows_for(const size_t* widths, unsigned int count);

// One row (values and their lengths, one per column): each cell as
// output_cell writes it, then a line end, which does not write the row out
// at a terminal either. False once output has failed.
inline bool output_row(const output_rows& rows, const char* const* values,
                       const unsigned long* lengths);

// ---- What output_row reads and writes without a call ----
// Its own path, inline in the row loop: nothing else touches these.
namespace output_detail {

// Spare bytes behind the capacity: a fixed-size store that starts within the
// capacity may run this far past it. They are overwritten, never written out.
constexpr size_t slack = 64;

extern char buffer[output_capacity + slack]; // the pending bytes
extern size_t used;                          // how many of them
extern int failure;                          // errno of the write that failed, or 0
// How far output_row's own path may fill the buffer: the capacity, or 0 once
// a write has failed, so that one test tells both.
extern size_t rows_end;
// Where the last whole line or row ends in `buffer`: what lies before it may
// be written out on its own, also by a signal handler, which reads it.
extern volatile sig_atomic_t whole;

// A value and a width both below this make a short cell: its value and
// padding take at most short_cell bytes, its padding at most short_cell spaces.
constexpr size_t short_cell = 32;
static_assert((short_cell & (short_cell - 1)) == 0, "short cells are told by their bits");
static_assert(short_cell <= slack, "a short cell's spaces are stores into the slack");

// Spaces for the fixed-size stores of padding.
inline constexpr char spaces[slack + 1] = "                                "
                                          "                                ";

// Copies a short value (below short_cell bytes) by a few loads and stores of
// its own instead of a call. With `check`, tells whether all its bytes are
// printable ASCII, from the same loads; else true.
inline bool copy_short(char* to, const char* from, size_t length, bool check) {
    using display_detail::not_printable_ascii;
    uint64_t others = 0; // the high bits of bytes that are not printable ASCII
    if (length >= 16) {
        char head[16], tail[16];
        memcpy(head, from, 16);
        memcpy(tail, from + length - 16, 16);
        memcpy(to, head, 16);
        memcpy(to + length - 16, tail, 16);
        if (check)
            others = not_printable_ascii(display_detail::load_word(head)) |
                     not_printable_ascii(display_detail::load_word(head + 8)) |
                     not_printable_ascii(display_detail::load_word(tail)) |
                     not_printable_ascii(display_detail::load_word(tail + 8));
    } else if (length >= 8) {
        uint64_t head, tail;
        memcpy(&head, from, 8);
        memcpy(&tail, from + length - 8, 8);
        memcpy(to, &head, 8);
        memcpy(to + length - 8, &tail, 8);
        if (check) others = not_printable_ascii(head) | not_printable_ascii(tail);
    } else if (length >= 4) {
        uint32_t head, tail;
        memcpy(&head, from, 4);
        memcpy(&tail, from + length - 4, 4);
        memcpy(to, &head, 4);
        memcpy(to + length - 4, &tail, 4);
        if (check) others = not_printable_ascii(head | static_cast<uint64_t>(tail) << 32);
    } else if (length > 0) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
        if (check) others = !printable_ascii_text(from, length);
    }
    return others == 0;
}

// The cells of a row from `first` on, each through output_cell, then its line
// end. Takes the fields of output_rows apart, so that the row loop can keep
// them in registers.
bool row_rest(const size_t* widths, unsigned int count, const char* const* values,
              const unsigned long* lengths, unsigned int first);

// A row of short cells straight into the buffer (see output_row); with
// `check`, cells whose bytes are printable ASCII, at a terminal. Always
// inline, so that each caller gets the loop of its own `check` in its own
// row loop.
[[gnu::always_inline]] inline bool row_of_short_cells(const output_rows& rows,
                                                      const char* const* values,
                                                      const unsigned long* lengths, bool check) {
    // While the room left holds every cell as short, cells of short values
    // in narrow columns, as most are, go straight into the buffer, with no
    // check but their size, each copied by a few fixed-size stores and its
    // padding by one or two. What a char store could change is kept in
    // locals, so that it is not read again after each store.
    const size_t* const widths = rows.widths;
    const unsigned int count = rows.count;
    unsigned int i = 0;
    if (used + rows.room <= rows_end) {
        char* at = buffer + used;
        do {
            const char* value = values[i];
            size_t length = lengths[i];
            const size_t width = widths[i];
            if (value == nullptr) {
                value = null_text;
                length = null_text_length;
            }
            const size_t both = length | width;
            if (both >= short_cell) break;
            // At a terminal, a value with any other byte is laid out by
            // output_cell, over what was copied here.
            if (!copy_short(at, value, length, check)) break;
            // The padding: up to the wider of the two, and one space more,
            // by two stores whatever it takes (cheaper than a test).
            const size_t filled = length > width ? length : width;
            memcpy(at + length, spaces, short_cell);
            at += filled + 1;
        } while (++i < count);
        if (i == count) {
            *at = '\n';
            const size_t end = static_cast<size_t>(at + 1 - buffer);
            used = end;
            std::atomic_signal_fence(std::memory_order_seq_cst);
            whole = static_cast<sig_atomic_t>(end);
            return true;
        }
        used = static_cast<size_t>(at - buffer);
    }
    return row_rest(widths, count, values, lengths, i);
}

} // namespace output_detail

inline bool output_row(const output_rows& rows, const char* const* values,
                       const unsigned long* lengths) {
    using namespace output_detail;
    if (rows.as_bytes) return row_of_short_cells(rows, values, lengths, false);
    if (rows.ascii_as_bytes) return row_of_short_cells(rows, values, lengths, true);
    return row_rest(rows.widths, rows.count, values, lengths, 0);
}
