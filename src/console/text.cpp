/*
 * Trims, copies and reads numbers from NUL-terminated texts without allocating; a trimmed result
 * points into the caller's own buffer, so it lasts only as long as that buffer.
 */
#include "console/text.h"

#include <climits>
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
    while (length > 0 && is_white_space(static_cast<unsigned char>(text[length - 1])))
        text[--length] = '\0';
}

char* trim_spaces(char* text) {
    strip_trailing_spaces(text);
    return skip_leading_spaces(text);
}

int scan_port(const char* text) {
    const char* at = text;
    while (is_white_space(static_cast<unsigned char>(*at)))
        ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    // Accumulate towards the sign so that INT_MIN itself is reachable.
    long long value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        int digit = *at - '0';
        value = value * 10 + (negative ? -digit : digit);
        // Clamping after each digit keeps the next multiplication well inside long long:
        // 9999999999 becomes 2147483647, and one more 9 gives 21474836479, which is clamped again.
        if (value > INT_MAX) value = INT_MAX;
        if (value < INT_MIN) value = INT_MIN;
    }
    return static_cast<int>(value);
}

bool copy_bounded(char* buffer, size_t size, const char* source) {
    // Looks at no more than size bytes of the source; size must be at least 1, because a cut copy
    // puts its NUL at size - 1.
    size_t length = strnlen(source, size);
    bool fits = length < size;
    if (!fits) length = size - 1;
    memcpy(buffer, source, length);
    buffer[length] = '\0';
    return fits;
}
