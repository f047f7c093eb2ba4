/*
 * Trims white space by cutting the end with NULs and advancing a pointer at the start.
 */
#include "console/trim.h"

#include <cstring>

bool is_white_space(unsigned char byte) {
    return byte == 32 || (byte >= 9 && byte <= 13);
}

char* skip_leading_spaces(char* text) {
    while (is_white_space(static_cast<unsigned char>(*text)))
        ++text;
    return text;
}

void strip_trailing_spaces(char* text) {
    size_t length = strlen(text);
    // The length check ends the loop when an all-blank text has become empty.
    while (length > 0 && is_white_space(static_cast<unsigned char>(text[length - 1])))
        text[--length] = '\0';
}

char* trim_spaces(char* text) {
    strip_trailing_spaces(text);
    return skip_leading_spaces(text);
}
