// Standard output through one fixed buffer. At a terminal it is line buffered:
// every line end is written out at once; redirected, output goes out in large
// blocks. Callers flush before any wait, and the buffer is flushed at exit.
#pragma once

#include <cstddef>
#include <cstdint>

// Sends output to `fd`; `immediate` writes through at each line end.
// Also registers the flush at exit (once).
void output_init(int fd, bool immediate);

// output_init for standard output: immediate when it is a terminal.
void output_init_stdout();

void output_flush();

// Appends bytes. Inline so that the row loop pays a copy, not a call.
void output_bytes_slow(const char* bytes, size_t length);

constexpr size_t output_capacity = 1 << 16;
// Spare bytes behind the capacity: a fixed-size store that starts within the
// capacity may run this far past it. They are overwritten, never written out.
constexpr size_t output_slack = 64;
extern char output_buffer[];  // the pending bytes, capacity + slack
extern size_t output_used;    // how many of them
extern bool output_immediate; // written out at each line end (a terminal)
// output_slack spaces (and a NUL): padding is copied from here in blocks.
extern const char output_space_block[];

inline void output_bytes(const char* bytes, size_t length) {
    if (length <= output_capacity - output_used) {
        __builtin_memcpy(output_buffer + output_used, bytes, length);
        output_used += length;
        return;
    }
    output_bytes_slow(bytes, length);
}

// Room for `length` more bytes at output_buffer + output_used, flushing first
// when they do not fit; false when they could never fit. The caller fills the
// room and adds what it used to output_used.
inline bool output_reserve(size_t length) {
    if (length <= output_capacity - output_used) return true;
    output_flush();
    return length <= output_capacity;
}

inline void output_char(char c) {
    if (output_used == output_capacity) output_flush();
    output_buffer[output_used++] = c;
    if (c == '\n' && output_immediate) output_flush();
}

// Appends a text; at a terminal, one that holds a line end is written out.
void output_text(const char* text);
void output_repeat(char c, size_t count);
void output_spaces(size_t count);
void output_unsigned(uint64_t value);
void output_signed(int64_t value);

// Writes a text through the active code-page conversion, in pieces of at most
// size - 1 bytes copied into `scratch`: the server's bytes are never changed.
void output_converted(const char* text, size_t length, char* scratch, size_t size);
