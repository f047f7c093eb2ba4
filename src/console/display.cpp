#include "console/display.h"

#include <cstring>

namespace {

struct width_range {
    uint32_t first;
    uint32_t last;
    uint8_t columns;
};

// Every code point of 0 or 2 columns from U+00A0 on; all others take 1.
constexpr width_range width_ranges[] = {
#include "console/char_width_table.inc"
};

constexpr char hex_digits[] = "0123456789ABCDEF";

void write_hex(unsigned char byte, char* text) {
    text[0] = '\\';
    text[1] = 'x';
    text[2] = hex_digits[byte >> 4];
    text[3] = hex_digits[byte & 15];
}

inline bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// One byte shown as it is, one column.
inline void pass_byte(unsigned char byte, shown_piece* piece) {
    piece->consumed = 1;
    piece->length = 1;
    piece->columns = 1;
    piece->text[0] = static_cast<char>(byte);
}

} // namespace

size_t escape_control(unsigned char byte, char* text) {
    if (byte >= 0x20 && byte != 0x7F) return 0;
    const char* named = byte == '\t'   ? "\\t"
                        : byte == '\n' ? "\\n"
                        : byte == '\r' ? "\\r"
                                       : nullptr;
    if (named != nullptr) {
        memcpy(text, named, 2);
        return 2;
    }
    write_hex(byte, text);
    return 4;
}

size_t utf8_sequence(const unsigned char* bytes, size_t available, uint32_t* code_point) {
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
        if (!continuation(bytes[i])) return 0;
        value = value << 6 | (bytes[i] & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code_point = value;
    return length;
}

unsigned int char_columns(uint32_t code_point) {
    if (code_point < width_ranges[0].first) return 1;
    size_t low = 0;
    size_t high = sizeof width_ranges / sizeof width_ranges[0];
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (code_point > width_ranges[middle].last)
            low = middle + 1;
        else if (code_point < width_ranges[middle].first)
            high = middle;
        else
            return width_ranges[middle].columns;
    }
    return 1;
}

void shown_piece_at(const char* text, size_t available, const unsigned char* table,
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
    if (size_t length = escape_control(first, piece->text)) {
        piece->consumed = 1;
        piece->length = static_cast<uint8_t>(length);
        piece->columns = static_cast<uint8_t>(length);
        return;
    }
    if (first < 0x80 || mode != display_mode::terminal_utf8) {
        pass_byte(first, piece);
        return;
    }
    uint32_t code_point;
    const size_t length = utf8_sequence(bytes, window, &code_point);
    if (length == 0) {
        pass_byte(first, piece); // not UTF-8: the terminal shows a stand-in of one column
        return;
    }
    if (code_point < 0xA0) {
        // A C1 control, C2 80 to C2 9F: both bytes as visible text.
        write_hex(bytes[0], piece->text);
        write_hex(bytes[1], piece->text + 4);
        piece->consumed = 2;
        piece->length = 8;
        piece->columns = 8;
        return;
    }
    memcpy(piece->text, bytes, length);
    piece->consumed = static_cast<uint8_t>(length);
    piece->length = static_cast<uint8_t>(length);
    piece->columns = static_cast<uint8_t>(char_columns(code_point));
}

size_t shown_columns(const char* text, size_t length, const unsigned char* table,
                     display_mode mode) {
    if (mode == display_mode::bytes) return length;
    size_t columns = 0;
    size_t at = 0;
    while (at < length) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (plain_byte(table != nullptr ? table[byte] : byte)) {
            ++columns;
            ++at;
            continue;
        }
        shown_piece piece;
        shown_piece_at(text + at, length - at, table, mode, &piece);
        columns += piece.columns;
        at += piece.consumed;
    }
    return columns;
}
