#include "console/cell_layout.h"

#include <cstring>

#include "platform/terminal.h"

void make_text_layout(display_mode mode, text_layout* layout) {
    layout->mode = mode;
    // Multi-byte characters outside UTF-8 cannot be told one byte at a time:
    // every byte but the controls goes to the terminal.
    bool printable[128];
    const bool terminal_decides =
        mode == display_mode::terminal && terminal_high_bytes_printable(printable);
    for (int byte = 0; byte < 256; ++byte) {
        bool plain = byte >= 0x20 && byte != 0x7F;
        if (byte >= 0x80) {
            if (mode == display_mode::terminal_utf8) plain = false;
            if (terminal_decides) plain = printable[byte - 0x80];
        }
        layout->plain[byte] = plain;
    }
    fill_layout_lookups(layout);
}

void fill_layout_lookups(text_layout* layout) {
    layout->ascii_plain = true;
    for (int byte = 0x20; byte < 0x7F; ++byte)
        layout->ascii_plain = layout->ascii_plain && layout->plain[byte];
    // What shown_piece_at decides for each two-byte character, kept for the
    // row loop: shown as its two bytes, or not (0).
    for (uint32_t code_point = 0; code_point < 0x800; ++code_point) {
        layout->pair_shown[code_point] = 0;
        if (layout->mode != display_mode::terminal_utf8 || code_point < 0x80) continue;
        const char bytes[2] = {static_cast<char>(0xC0 | code_point >> 6),
                               static_cast<char>(0x80 | (code_point & 0x3F))};
        shown_piece piece;
        shown_piece_at(bytes, 2, nullptr, *layout, &piece);
        if (piece.consumed == 2 && piece.length == 2 && memcmp(piece.text, bytes, 2) == 0)
            layout->pair_shown[code_point] = static_cast<uint8_t>(1 + piece.columns);
    }
}

display_mode display_mode_for(bool terminal) {
    if (!terminal) return display_mode::bytes;
    return locale_is_utf8() ? display_mode::terminal_utf8 : display_mode::terminal;
}

shown_step write_shown_piece(const char* text, size_t available, const unsigned char* table,
                             const text_layout& layout, char* out) {
    shown_piece piece;
    shown_piece_at(text, available, table, layout, &piece);
    memcpy(out, piece.text, shown_text_capacity);
    return {piece.consumed, piece.length, piece.columns};
}

size_t shown_columns(const char* text, size_t length, const unsigned char* table,
                     const text_layout& layout) {
    if (layout.mode == display_mode::bytes) return length;
    // Most values: a column a byte.
    if (table == nullptr && layout.ascii_plain && printable_ascii_text(text, length)) return length;
    // Laid out as it would be written, into a scratch buffer that is dropped.
    char scratch[256];
    size_t columns = 0;
    size_t at = 0;
    while (at < length) {
        size_t end = 0;
        columns += shown_run(text, length, &at, table, layout, scratch, &end,
                             sizeof scratch - shown_text_capacity);
    }
    return columns;
}
