// The three trims on any text, inside a buffer with white space in front of the
// text (a backward scan that runs past the start would eat it) and the rest of
// the input behind its NUL. Each result is compared with where the first and
// last bytes that are not white space stand in the original.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/text.h"
#include "fuzz_check.h"

namespace {

constexpr size_t guard_size = 16;

struct trim_case {
    char* buffer;         // guard, then the input with a NUL added
    char* text;           // buffer + guard_size
    const char* original; // the same bytes before the call
    size_t total;         // bytes in buffer
    size_t length;        // strlen(text)
    size_t first;         // index of the first byte that is not white space (length if none)
    size_t end;           // one past the last byte that is not white space (0 if none)
};

void reset(trim_case& c) {
    memcpy(c.buffer, c.original, c.total);
}

// Every byte outside [from, to) of the text is as it was.
void check_unchanged_outside(const trim_case& c, size_t from, size_t to) {
    size_t at_from = guard_size + from, at_to = guard_size + to;
    FUZZ_CHECK(memcmp(c.buffer, c.original, at_from) == 0);
    FUZZ_CHECK(memcmp(c.buffer + at_to, c.original + at_to, c.total - at_to) == 0);
}

void check_skip(trim_case& c) {
    reset(c);
    char* result = skip_leading_spaces(c.text);
    FUZZ_CHECK(result >= c.text && result <= c.text + c.length);
    FUZZ_CHECK(static_cast<size_t>(result - c.text) == c.first);
    check_unchanged_outside(c, 0, 0);
}

void check_strip(trim_case& c) {
    reset(c);
    strip_trailing_spaces(c.text);
    FUZZ_CHECK(strlen(c.text) == c.end);
    for (size_t i = c.end; i < c.length; ++i)
        FUZZ_CHECK(c.text[i] == '\0');
    check_unchanged_outside(c, c.end, c.length);
}

void check_trim(trim_case& c) {
    reset(c);
    char* result = trim_spaces(c.text);
    FUZZ_CHECK(result >= c.text && result <= c.text + c.length);
    // An all-blank text gives its own first byte, now a NUL.
    size_t expected_start = c.end == 0 ? 0 : c.first;
    FUZZ_CHECK(static_cast<size_t>(result - c.text) == expected_start);
    size_t result_length = strlen(result);
    FUZZ_CHECK(result_length == c.end - expected_start);
    if (result_length > 0) {
        FUZZ_CHECK(!fuzz_is_white(static_cast<unsigned char>(result[0])));
        FUZZ_CHECK(!fuzz_is_white(static_cast<unsigned char>(result[result_length - 1])));
    }
    for (size_t i = c.end; i < c.length; ++i)
        FUZZ_CHECK(c.text[i] == '\0');
    // The leading white space is stepped over, never written.
    check_unchanged_outside(c, c.end, c.length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    trim_case c;
    c.total = guard_size + size + 1;
    c.buffer = static_cast<char*>(malloc(c.total));
    char* original = static_cast<char*>(malloc(c.total));
    memset(original, ' ', guard_size);
    memcpy(original + guard_size, data, size);
    original[c.total - 1] = '\0';
    c.original = original;
    c.text = c.buffer + guard_size;
    const char* text = original + guard_size;
    c.length = strlen(text);
    c.first = 0;
    while (c.first < c.length && fuzz_is_white(static_cast<unsigned char>(text[c.first])))
        ++c.first;
    c.end = c.length;
    while (c.end > 0 && fuzz_is_white(static_cast<unsigned char>(text[c.end - 1])))
        --c.end;

    check_skip(c);
    check_strip(c);
    check_trim(c);

    free(original);
    free(c.buffer);
    return 0;
}
