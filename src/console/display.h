// How characters take the screen: which bytes form UTF-8 and how many screen
// columns a character takes. Pure functions over a generated table; the cell
// layout (console/cell_layout.h) builds on them.
#pragma once

#include <cstddef>
#include <cstdint>

// What char_columns gives for a character the C library cannot show (an
// unassigned code point, a noncharacter such as U+FFFF, U+2028): terminals
// draw it in different widths or not at all, so it is shown escaped.
constexpr unsigned int unprintable_columns = 0xFF;

namespace display_detail {
// Columns of U+0000 to U+07FF (the reach of two-byte sequences), for a direct
// look-up; controls among them count 1 but are escaped before they are asked.
extern const uint8_t* const two_byte_columns;

// char_columns for U+0800 and up: a binary search over the ranges.
unsigned int columns_from_ranges(uint32_t code_point);
} // namespace display_detail

// The length of the UTF-8 sequence that `lead` starts: 1 for ASCII, 2 to 4 for
// a lead byte, 0 for a byte that never starts one (a continuation byte, C0,
// C1, F5 and up).
inline size_t utf8_sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// The length (1 to 4) of the well-formed UTF-8 sequence that `bytes` starts
// with, and its code point; 0 when there is none: a stray continuation byte,
// an overlong form, a surrogate, a code point past U+10FFFF, or a sequence cut
// short by `available`.
inline size_t utf8_sequence(const unsigned char* bytes, size_t available, uint32_t* code_point) {
    const unsigned char lead = bytes[0];
    const size_t length = utf8_sequence_length(lead);
    if (length == 1) {
        *code_point = lead;
        return 1;
    }
    if (length == 0 || available < length) return 0;
    // The payload bits of the lead, and the smallest value of the length
    // (below it the form is overlong).
    static constexpr uint32_t lead_bits[5] = {0, 0, 0x1F, 0x0F, 0x07};
    static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    uint32_t value = lead & lead_bits[length];
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (bytes[i] & 0x3Fu);
    }
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *code_point = value;
    return length;
}

// Screen columns of a character: 2 for East Asian wide characters and emoji,
// 0 for combining marks and other zero-width characters, unprintable_columns
// for one the C library cannot show, else 1.
inline unsigned int char_columns(uint32_t code_point) {
    if (code_point < 0x800) return display_detail::two_byte_columns[code_point];
    return display_detail::columns_from_ranges(code_point);
}
