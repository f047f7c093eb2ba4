// Standard output through one fixed buffer. At a terminal every finished piece of
// output is written at once; redirected, it goes out in large blocks. Callers flush
// before any wait, and the buffer is flushed at exit.
#pragma once

#include <cstddef>
#include <cstdint>

// Sends output to `fd`; `immediate` writes through after each finished line.
// Also registers the flush at exit (once).
void output_init(int fd, bool immediate);

// output_init for standard output: immediate when it is a terminal.
void output_init_stdout();

void output_flush();

// Appends bytes. Inline so that the row loop pays a copy, not a call.
void output_bytes_slow(const char* bytes, size_t length);

extern char output_buffer[];            // the pending bytes
extern size_t output_used;              // how many of them
constexpr size_t output_capacity = 1 << 16;

inline void output_bytes(const char* bytes, size_t length) {
    if (length <= output_capacity - output_used) {
        __builtin_memcpy(output_buffer + output_used, bytes, length);
        output_used += length;
        return;
    }
    output_bytes_slow(bytes, length);
}

void output_text(const char* text);
void output_char(char c);
void output_repeat(char c, size_t count);
void output_spaces(size_t count);
void output_unsigned(uint64_t value);
void output_signed(int64_t value);

// Ends a line of output: at a terminal it is written out now.
void output_line_done();

// Writes a text through the active code-page conversion, in pieces of at most
// size - 1 bytes copied into `scratch`: the server's bytes are never changed.
void output_converted(const char* text, size_t length, char* scratch, size_t size);
