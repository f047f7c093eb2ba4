// Where an argument stands in a Windows command line, by the rules the C
// runtime splits it into argv with: the program's name runs to the first
// blank outside quotes, quotes left out and backslashes as they are; then
// arguments are split at blanks (space, tab) outside quotes, where 2N backslashes and a
// quote give N backslashes and a quote that opens or closes, 2N+1 give N and
// a literal quote, other backslashes are literal, and "" within quotes is a
// literal quote. Pure, over char or wchar_t, for the process layer and its
// tests.
#pragma once

#include <cstddef>

constexpr size_t no_argument = static_cast<size_t>(-1);

// Finds argument `index` (0: the program's name) of `line` (`length` units):
// [*start, *end) is the part of the line it was made from, and its text as
// argv has it goes to `text` (without a terminating zero). Returns the
// text's length; no_argument when the line has no such argument or its
// text takes more than `text_size` units.
template <typename unit>
size_t command_line_argument(const unit* line, size_t length, int index, size_t* start, size_t* end,
                             unit* text, size_t text_size) {
    const auto blank = [](unit c) { return c == unit(' ') || c == unit('\t'); };
    size_t at = 0;
    size_t used = 0;
    bool fits = true;
    const auto put = [&](unit c) {
        if (used < text_size) {
            text[used++] = c;
        } else {
            fits = false;
        }
    };
    // The program's name: quotes open and close, no escapes, and it ends at
    // a blank outside quotes.
    *start = 0;
    for (bool quoted = false; at < length && (quoted || !blank(line[at])); ++at) {
        if (line[at] == unit('"')) {
            quoted = !quoted;
        } else {
            put(line[at]);
        }
    }
    *end = at;
    for (int argument = 1; argument <= index; ++argument) {
        while (at < length && blank(line[at]))
            ++at;
        if (at >= length) return no_argument;
        used = 0;
        fits = true;
        *start = at;
        bool quoted = false;
        for (;;) {
            size_t backslashes = 0;
            while (at < length && line[at] == unit('\\')) {
                ++at;
                ++backslashes;
            }
            bool literal = true;
            if (at < length && line[at] == unit('"')) {
                if (backslashes % 2 == 0) {
                    if (quoted && at + 1 < length && line[at + 1] == unit('"')) {
                        ++at; // "" within quotes: one literal quote
                    } else {
                        literal = false;
                        quoted = !quoted;
                    }
                }
                backslashes /= 2;
            }
            for (; backslashes > 0; --backslashes)
                put(unit('\\'));
            if (at >= length || (!quoted && blank(line[at]))) break;
            if (literal) put(line[at]);
            ++at;
        }
        *end = at;
    }
    return fits ? used : no_argument;
}
