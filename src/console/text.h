// Text helpers over caller-owned NUL-terminated texts: white-space trimming in
// place, bounded copies, the port number of an answer.
#pragma once

#include <cstddef>

// White space is exactly bytes 9 to 13 and 32; bytes of 128 and above never are.
bool is_white_space(unsigned char byte);

// First byte of the text that is not white space (its NUL for an all-blank text).
char* skip_leading_spaces(char* text);

// Overwrites the white space at the end of the text with NUL bytes.
void strip_trailing_spaces(char* text);

// strip_trailing_spaces, then skip_leading_spaces: the trimmed text inside the buffer.
char* trim_spaces(char* text);

// Copies at most size - 1 bytes of `source` into `buffer`; true when it all fit.
bool copy_bounded(char* buffer, size_t size, const char* source);

// The leading decimal number of a port answer like scanf's "%d", saturated at the
// int range instead of overflowing; 0 when no number stands there.
int scan_port(const char* text);
