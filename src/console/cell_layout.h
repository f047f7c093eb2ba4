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
#include <cstring>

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

// A display mode and what it shows as it is. Beside the decision itself
// (plain, shown_piece_at), what it decides for the common characters, looked
// up in the row loop; a zero in these means "ask shown_piece_at".
struct text_layout {
    display_mode mode;
    bool plain[256];  // the byte is shown as it is in one column (the fast path)
    bool ascii_plain; // every printable ASCII byte (0x20 to 0x7E) is plain
    // In display_mode::terminal_utf8, by code point (U+0080 to U+07FF): 1 plus
    // the columns of a two-byte character that is shown as its own bytes, else
    // 0. Cyrillic, Greek, Hebrew, Arabic and accented Latin letters.
    uint8_t pair_shown[0x800];
};

// The layout of `mode`: in display_mode::terminal the bytes the terminal's
// character set prints (terminal_high_bytes_printable: the locale in force,
// iswprint(btowc(byte)), or the Windows console's output code page); in a
// character set of multi-byte characters other than UTF-8 every byte but the
// controls.
void make_text_layout(display_mode mode, text_layout* layout);

// Fills ascii_plain and pair_shown from the layout's mode, plain and
// shown_piece_at; make_text_layout ends with it, and so must whatever else
// sets a layout's plain bytes.
void fill_layout_lookups(text_layout* layout);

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

namespace display_detail {
// The high bit of each byte of `word` that is not printable ASCII (0x20 to
// 0x7E): one with the high bit set, one below a space, DEL. 0 when all are.
inline uint64_t not_printable_ascii(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101u;
    const uint64_t below_space = (word - 0x20 * ones) & ~word;
    const uint64_t del = word ^ (0x7F * ones);
    const uint64_t is_del = (del - ones) & ~del;
    return (word | below_space | is_del) & (0x80 * ones);
}

inline bool printable_ascii(uint64_t word) {
    return not_printable_ascii(word) == 0;
}

inline uint64_t load_word(const char* text) {
    uint64_t word;
    memcpy(&word, text, 8);
    return word;
}
} // namespace display_detail

// True when all `length` bytes of `text` are printable ASCII, which every
// display mode shows as they are, one column each (when the layout's
// ascii_plain says so). Whole words, the last one overlapping the one before.
inline bool printable_ascii_text(const char* text, size_t length) {
    using display_detail::load_word;
    using display_detail::printable_ascii;
    if (length >= 8) {
        for (size_t at = 0; length - at > 8; at += 8)
            if (!printable_ascii(load_word(text + at))) return false;
        return printable_ascii(load_word(text + length - 8));
    }
    if (length >= 4) {
        uint32_t head, tail;
        memcpy(&head, text, 4);
        memcpy(&tail, text + length - 4, 4);
        return printable_ascii(head | static_cast<uint64_t>(tail) << 32);
    }
    // Up to three bytes, among spaces.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    uint64_t word = 0x2020202020202020u;
    if (length > 0)
        word = 0x2020202020000000u | bytes[0] | static_cast<uint64_t>(bytes[length / 2]) << 8 |
               static_cast<uint64_t>(bytes[length - 1]) << 16;
    return printable_ascii(word);
}

// What write_shown_piece wrote: as in shown_piece, without the text.
struct shown_step {
    uint8_t consumed;
    uint8_t length;
    uint8_t columns;
};

// Writes the piece of `text` (available > 0) that shown_piece_at finds to
// `out`, which has shown_text_capacity bytes of room. Out of line, with what
// it did returned in registers: the loop below calls it only for what its
// own paths do not take, and keeps its counters in registers.
shown_step write_shown_piece(const char* text, size_t available, const unsigned char* table,
                             const text_layout& layout, char* out);

// Lays out server text for a terminal of `layout`: the bytes of `text` from
// `*at` on, converted through `table` (null: none), are written to `out` from
// `*end` on, as long as text is left and `*end` is at most `stop`, which must
// leave shown_text_capacity bytes of room behind it. Advances both and returns
// the columns written. The writer and the measure both go through here, so
// that what is measured is what is written. A plain byte and a two-byte
// character (Cyrillic, Greek ...) are looked up in the layout; the rest is
// shown_piece_at's (text of printable ASCII alone, as most is, never comes
// here: see printable_ascii_text).
inline size_t shown_run(const char* text, size_t length, size_t* at, const unsigned char* table,
                        const text_layout& layout, char* out, size_t* end, size_t stop) {
    size_t columns = 0;
    size_t from = *at;
    size_t to = *end;
    const bool pairs = table == nullptr && layout.mode == display_mode::terminal_utf8;
    while (from < length && to <= stop) {
        // What the layout's tables decide, in a loop without a call.
        if (table == nullptr) {
            while (from < length && to <= stop) {
                const unsigned char byte = static_cast<unsigned char>(text[from]);
                if (layout.plain[byte]) {
                    out[to++] = static_cast<char>(byte);
                    ++columns;
                    ++from;
                    continue;
                }
                if (!pairs || length - from < 2) break;
                // 110xxxxx 10yyyyyy: the code point's bits index the table,
                // which says 0 for the overlong C0 and C1 forms.
                const unsigned pair =
                    static_cast<unsigned>(byte) << 8 | static_cast<unsigned char>(text[from + 1]);
                const unsigned shown = (pair & 0xE0C0) == 0xC080
                                           ? layout.pair_shown[(pair >> 2 & 0x7C0) | (pair & 0x3F)]
                                           : 0;
                if (shown == 0) break;
                out[to] = static_cast<char>(byte);
                out[to + 1] = text[from + 1];
                from += 2;
                to += 2;
                columns += shown - 1;
            }
        } else {
            while (from < length && to <= stop) {
                const unsigned char byte = table[static_cast<unsigned char>(text[from])];
                if (!layout.plain[byte]) break;
                out[to++] = static_cast<char>(byte);
                ++columns;
                ++from;
            }
        }
        if (from >= length || to > stop) break;
        const shown_step step =
            write_shown_piece(text + from, length - from, table, layout, out + to);
        from += step.consumed;
        to += step.length;
        columns += step.columns;
    }
    *at = from;
    *end = to;
    return columns;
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
