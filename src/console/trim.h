// White-space trimming in place, over caller-owned NUL-terminated texts.
#pragma once

// White space is exactly bytes 9 to 13 and 32; bytes of 128 and above never are.
bool is_white_space(unsigned char byte);

// First byte of the text that is not white space (its NUL for an all-blank text).
char* skip_leading_spaces(char* text);

// Overwrites the white space at the end of the text with NUL bytes.
void strip_trailing_spaces(char* text);

// strip_trailing_spaces, then skip_leading_spaces: the trimmed text inside the buffer.
char* trim_spaces(char* text);
