#include "console/cell_layout.h"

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
}

display_mode display_mode_for(bool terminal) {
    if (!terminal) return display_mode::bytes;
    return locale_is_utf8() ? display_mode::terminal_utf8 : display_mode::terminal;
}

size_t shown_columns(const char* text, size_t length, const unsigned char* table,
                     const text_layout& layout) {
    if (layout.mode == display_mode::bytes) return length;
    size_t columns = 0;
    size_t at = 0;
    while (at < length) {
        unsigned char byte = static_cast<unsigned char>(text[at]);
        if (layout.plain[table != nullptr ? table[byte] : byte]) {
            ++columns;
            ++at;
            continue;
        }
        shown_piece piece;
        shown_piece_at(text + at, length - at, table, layout, &piece);
        columns += piece.columns;
        at += piece.consumed;
    }
    return columns;
}
