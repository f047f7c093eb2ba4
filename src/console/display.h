// How server text is shown at a terminal: control bytes become visible text,
// and the screen columns of what is shown are counted. Pure functions: the
// output layer writes with them, the result display measures with them, and
// the tests and fuzzers check them without a server or a terminal.
#pragma once

#include <cstddef>
#include <cstdint>

// How server text reaches standard output.
enum class display_mode : uint8_t {
    bytes,         // no terminal: every byte as it is; a column is a byte
    terminal,      // a terminal in another locale: controls escaped; a column is a byte
    terminal_utf8, // a UTF-8 terminal: controls (C1 too) escaped; columns as the screen shows them
};

// The longest text a piece of server text becomes: "\xC2\x9B".
constexpr size_t shown_text_capacity = 8;

// Printable ASCII: shown as it is at every terminal, one column.
inline bool plain_byte(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F;
}

namespace display_detail {
constexpr char hex_digits[] = "0123456789ABCDEF";

inline void write_hex(unsigned char byte, char* text) {
    text[0] = '\\';
    text[1] = 'x';
    text[2] = hex_digits[byte >> 4];
    text[3] = hex_digits[byte & 15];
}

// Columns of U+0000 to U+07FF (the reach of two-byte sequences), for a direct
// look-up; controls among them count 1 but are escaped before they are asked.
extern const uint8_t* const two_byte_columns;

// char_columns for U+0800 and up: a binary search over the ranges.
unsigned int columns_from_ranges(uint32_t code_point);
} // namespace display_detail

// Writes the visible text of a control byte (0x00-0x1F, 0x7F) to `text`: "\t",
// "\n", "\r" or "\xNN"; returns its length. 0 for any other byte, which is
// shown as it is.
inline size_t escape_control(unsigned char byte, char* text) {
    if (byte >= 0x20 && byte != 0x7F) return 0;
    const char named = byte == '\t' ? 't' : byte == '\n' ? 'n' : byte == '\r' ? 'r' : 0;
    if (named != 0) {
        text[0] = '\\';
        text[1] = named;
        return 2;
    }
    display_detail::write_hex(byte, text);
    return 4;
}

// The length (1 to 4) of the well-formed UTF-8 sequence that `bytes` starts
// with, and its code point; 0 when there is none: a stray continuation byte,
// an overlong form, a surrogate, a code point past U+10FFFF, or a sequence cut
// short by `available`.
inline size_t utf8_sequence(const unsigned char* bytes, size_t available, uint32_t* code_point) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    }
    size_t length;
    uint32_t value;
    uint32_t smallest; // below it the form is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0; // a continuation byte, C0, C1 or F5 and up: never a start
    }
    if (available < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        value = value << 6 | (bytes[i] & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code_point = value;
    return length;
}

// Screen columns of a printable character: 2 for East Asian wide characters
// and emoji, 0 for combining marks and other zero-width characters, else 1.
inline unsigned int char_columns(uint32_t code_point) {
    if (code_point < 0x800) return display_detail::two_byte_columns[code_point];
    return display_detail::columns_from_ranges(code_point);
}

// One step through server text at a terminal.
struct shown_piece {
    uint8_t consumed;               // bytes of the server text it stands for (1 to 4)
    uint8_t length;                 // bytes of `text`
    uint8_t columns;                // screen columns `text` takes
    char text[shown_text_capacity]; // what the terminal is sent
};

// The piece at the start of `text` (available > 0) converted through `table`
// (null: none) as a terminal in `mode` is sent it. Inline: the writer and the
// measure of a stored result call it for every byte that is not plain.
inline void shown_piece_at(const char* text, size_t available, const unsigned char* table,
                           display_mode mode, shown_piece* piece) {
    // Conversion comes first: what is escaped and measured is what the
    // terminal would have been sent.
    unsigned char converted[4];
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    const size_t window = available < 4 ? available : 4;
    if (table != nullptr) {
        for (size_t i = 0; i < window; ++i)
            converted[i] = table[bytes[i]];
        bytes = converted;
    }
    const unsigned char first = bytes[0];
    piece->consumed = 1;
    if (size_t length = escape_control(first, piece->text)) {
        piece->length = static_cast<uint8_t>(length);
        piece->columns = static_cast<uint8_t>(length);
        return;
    }
    uint32_t code_point = 0;
    const size_t length = first < 0x80 || mode != display_mode::terminal_utf8
                              ? 0
                              : utf8_sequence(bytes, window, &code_point);
    if (length == 0) {
        // ASCII, a byte of another character set, or not UTF-8 (the terminal
        // shows a stand-in): one byte, one column.
        piece->length = 1;
        piece->columns = 1;
        piece->text[0] = static_cast<char>(first);
        return;
    }
    if (code_point < 0xA0) {
        // A C1 control, C2 80 to C2 9F: both bytes as visible text.
        display_detail::write_hex(bytes[0], piece->text);
        display_detail::write_hex(bytes[1], piece->text + 4);
        piece->consumed = 2;
        piece->length = 8;
        piece->columns = 8;
        return;
    }
    for (size_t i = 0; i < length; ++i)
        piece->text[i] = static_cast<char>(bytes[i]);
    piece->consumed = static_cast<uint8_t>(length);
    piece->length = static_cast<uint8_t>(length);
    piece->columns = static_cast<uint8_t>(char_columns(code_point));
}

// Screen columns of `text` converted through `table` and shown in `mode`; in
// bytes mode its length.
size_t shown_columns(const char* text, size_t length, const unsigned char* table,
                     display_mode mode);
