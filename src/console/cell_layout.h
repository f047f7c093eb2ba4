// How server text and the cells of a result are laid out: what standard output
// is sent for a text (at a terminal, control bytes and bytes the locale cannot
// show become visible text), the screen columns that takes, "(null)" for a null
// value, a column's width and a cell's padding. Which bytes a terminal shows as
// they are is decided once, from the locale, when the layout is made. Pure
// functions beside that: the output layer writes with them, the result display
// measures with them, and the tests and fuzzers check them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/display.h"

// How server text reaches standard output.
enum class display_mode : uint8_t {
    bytes,         // no terminal: every byte as it is; a column is a byte
    terminal,      // a terminal in another locale: a byte the locale prints as it
                   // is, every other escaped; a column is a byte
    terminal_utf8, // a UTF-8 terminal: well-formed UTF-8 as it is, controls (C1
                   // too), characters the C library cannot show and bytes of no
                   // sequence escaped; columns as the screen shows them
};

// A display mode and what it shows as it is.
struct text_layout {
    display_mode mode;
    bool plain[256]; // the byte is shown as it is in one column (the fast path)
};

// The layout of `mode`: in display_mode::terminal the bytes the terminal's
// character set prints (terminal_high_bytes_printable: the locale in force,
// iswprint(btowc(byte)), or the Windows console's output code page); in a
// character set of multi-byte characters other than UTF-8 every byte but the
// controls.
void make_text_layout(display_mode mode, text_layout* layout);

// The mode of an output: bytes when it is no terminal, else by the locale in force.
display_mode display_mode_for(bool terminal);

// The longest text a piece of server text becomes: "\xC2\x9B".
constexpr size_t shown_text_capacity = 8;

// What a null value shows, whatever the conversion.
constexpr char null_text[] = "(null)";
constexpr size_t null_text_length = sizeof null_text - 1;

// Spaces after a text of `columns` columns in a column of `width`: the filler
// up to the width plus the one space that ends every cell.
inline size_t cell_padding(size_t width, size_t columns) {
    return width > columns ? width - columns + 1 : 1;
}

// A column's width: its name's columns or its longest value's, whichever is more.
inline size_t column_width(size_t name_columns, size_t longest_value) {
    return longest_value > name_columns ? longest_value : name_columns;
}

namespace display_detail {
constexpr char hex_digits[] = "0123456789ABCDEF";

inline void write_hex(unsigned char byte, char* text) {
    text[0] = '\\';
    text[1] = 'x';
    text[2] = hex_digits[byte >> 4];
    text[3] = hex_digits[byte & 15];
}
} // namespace display_detail

// Writes the visible text of a control byte (0x00-0x1F, 0x7F) to `text`: "\t",
// "\n", "\r" or "\xNN"; returns its length. 0 for any other byte.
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

// One step through server text at a terminal.
struct shown_piece {
    uint8_t consumed;               // bytes of the server text it stands for (1 to 4)
    uint8_t length;                 // bytes of `text`
    uint8_t columns;                // screen columns `text` takes
    char text[shown_text_capacity]; // what the terminal is sent
};

// The piece at the start of `text` (available > 0) converted through `table`
// (null: none) as a terminal of `layout` is sent it. Inline: the writer and the
// measure of a stored result call it for every byte that is not plain.
inline void shown_piece_at(const char* text, size_t available, const unsigned char* table,
                           const text_layout& layout, shown_piece* piece) {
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
    size_t length = 1;
    if (layout.mode == display_mode::terminal_utf8)
        length = utf8_sequence(bytes, window, &code_point);
    else if (!layout.plain[first])
        length = 0;
    if (length == 0) {
        // No character the terminal would show: its visible text, whose width
        // every terminal agrees on.
        display_detail::write_hex(first, piece->text);
        piece->length = 4;
        piece->columns = 4;
        return;
    }
    if (layout.mode != display_mode::terminal_utf8 || length == 1) {
        piece->text[0] = static_cast<char>(first);
        piece->length = 1;
        piece->columns = 1;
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
    const unsigned int columns = char_columns(code_point);
    if (columns == unprintable_columns) {
        // Valid UTF-8 that no terminal draws alike: escaped byte by byte, its
        // other bytes as bytes of no sequence at the next steps.
        display_detail::write_hex(first, piece->text);
        piece->length = 4;
        piece->columns = 4;
        return;
    }
    for (size_t i = 0; i < length; ++i)
        piece->text[i] = static_cast<char>(bytes[i]);
    piece->consumed = static_cast<uint8_t>(length);
    piece->length = static_cast<uint8_t>(length);
    piece->columns = static_cast<uint8_t>(columns);
}

// Screen columns of `text` converted through `table` and shown in `layout`;
// in bytes mode its length.
size_t shown_columns(const char* text, size_t length, const unsigned char* table,
                     const text_layout& layout);

// The columns a cell's value takes in `layout` (null: "(null)", never
// converted), without its padding.
inline size_t cell_columns(const char* value, size_t length, const unsigned char* table,
                           const text_layout& layout) {
    if (value == nullptr) return null_text_length;
    return shown_columns(value, length, table, layout);
}
