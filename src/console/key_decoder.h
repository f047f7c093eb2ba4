// Turning the bytes a terminal sends into key presses: a pure function over a
// byte buffer, so that the reader of the terminal (console/terminal_input.h),
// the tests and the fuzzer share it.
//
// One key is one character of the locale, or one whole escape sequence: CSI
// ("ESC [" parameters, intermediates, final byte), SS3 ("ESC O", an optional
// modifier digit, final byte), the Linux console's "ESC [ [ x", or any of
// these after one more ESC (Alt held, as rxvt sends it). The start marker of
// a bracketed paste ("ESC [ 200 ~") is an event of its own; the paste's text
// runs up to the end marker, which find_paste_end looks for.
#pragma once

#include <cstddef>

enum class key_kind {
    incomplete, // the bytes may begin a longer key: read more, or decode again with at_end
    character,  // one character (one byte, or a whole UTF-8 sequence in a UTF-8 locale)
    sequence,   // an escape sequence; `key` tells which one, none when it is not known
    paste_begin // the start marker of a bracketed paste
};

enum class named_key {
    none,
    up,
    down,
    right,
    left,
    home,
    end,
    insert,
    delete_key,
    page_up,
    page_down,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

// Modifier bits, as xterm counts them (its parameter minus one).
constexpr unsigned key_shift = 1;
constexpr unsigned key_alt = 2;
constexpr unsigned key_ctrl = 4;
constexpr unsigned key_meta = 8;
// With key_alt: the Alt came as an Esc just before the sequence (rxvt's way),
// which is also what an Esc pressed at once before the key sends.
constexpr unsigned key_esc_first = 16;

struct key_event {
    key_kind kind;
    size_t length;            // bytes the key takes (0 when incomplete)
    named_key key;            // for a sequence
    unsigned modifiers;       // for a sequence: key_shift | key_alt | ... | key_esc_first
    unsigned char final_byte; // for a sequence: its last byte (0 for a cut one)
};

// The key at the start of bytes[0, length) (length >= 1). `at_end`: no more
// bytes follow soon, so a lone ESC is the Esc key and a cut sequence is one
// key of its own. `utf8`: the locale's characters are UTF-8; else each byte
// is a character.
key_event decode_key(const unsigned char* bytes, size_t length, bool at_end, bool utf8);

// Within a paste: the length of the text before the end marker, or `length`
// when bytes[0, length) holds no whole end marker yet.
size_t find_paste_end(const unsigned char* bytes, size_t length);

constexpr char paste_end_marker[] = "\x1b[201~";
constexpr size_t paste_end_marker_length = sizeof paste_end_marker - 1;
