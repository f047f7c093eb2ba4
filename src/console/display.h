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

// Writes the visible text of a control byte (0x00-0x1F, 0x7F) to `text`: "\t",
// "\n", "\r" or "\xNN"; returns its length. 0 for any other byte, which is
// shown as it is.
size_t escape_control(unsigned char byte, char* text);

// The length (1 to 4) of the well-formed UTF-8 sequence that `bytes` starts
// with, and its code point; 0 when there is none: a stray continuation byte,
// an overlong form, a surrogate, a code point past U+10FFFF, or a sequence cut
// short by `available`.
size_t utf8_sequence(const unsigned char* bytes, size_t available, uint32_t* code_point);

// Screen columns of a printable character: 2 for East Asian wide characters
// and emoji, 0 for combining marks and other zero-width characters, else 1.
unsigned int char_columns(uint32_t code_point);

// One step through server text at a terminal.
struct shown_piece {
    uint8_t consumed;               // bytes of the server text it stands for (1 to 4)
    uint8_t length;                 // bytes of `text`
    uint8_t columns;                // screen columns `text` takes
    char text[shown_text_capacity]; // what the terminal is sent
};

// The piece at the start of `text` (available > 0) converted through `table`
// (null: none) as a terminal in `mode` is sent it.
void shown_piece_at(const char* text, size_t available, const unsigned char* table,
                    display_mode mode, shown_piece* piece);

// Screen columns of `text` converted through `table` and shown in `mode`; in
// bytes mode its length.
size_t shown_columns(const char* text, size_t length, const unsigned char* table,
                     display_mode mode);
