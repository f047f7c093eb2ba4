#include "console/key_decoder.h"

#include <cstring>

#include "console/display.h"

namespace {

constexpr unsigned char escape = 0x1b;

key_event incomplete() {
    return key_event{key_kind::incomplete, 0, named_key::none, 0, 0};
}

key_event one_character(size_t length) {
    return key_event{key_kind::character, length, named_key::none, 0, 0};
}

key_event decode_one_character(const unsigned char* bytes, size_t length, bool at_end, bool utf8) {
    if (!utf8 || bytes[0] < 0x80) return one_character(1);
    // A byte that cannot start a character is one of its own, which the
    // editor drops.
    const size_t lead_length = utf8_sequence_length(bytes[0]);
    const size_t wanted = lead_length == 0 ? 1 : lead_length;
    size_t have = 1;
    while (have < wanted && have < length && (bytes[have] & 0xC0) == 0x80)
        ++have;
    // A byte that cannot continue the character ends it early: the broken
    // piece is one key, the byte the next.
    if (have < wanted && have == length && !at_end) return incomplete();
    return one_character(have);
}

// The first two numbers of a CSI's parameters ("1;5" gives 1 and 5); 0 for a
// missing one.
void read_parameters(const unsigned char* from, const unsigned char* to, unsigned* first,
                     unsigned* second) {
    unsigned values[2] = {0, 0};
    size_t index = 0;
    for (const unsigned char* p = from; p < to; ++p) {
        if (*p == ';') {
            if (++index == 2) break;
        } else if (*p >= '0' && *p <= '9') {
            if (values[index] < 1000) values[index] = values[index] * 10 + (*p - '0');
        }
    }
    *first = values[0];
    *second = values[1];
}

// xterm's modifier parameter: 1 + the bits; anything else is none.
unsigned modifier_bits(unsigned parameter) {
    return parameter >= 2 && parameter <= 16 ? parameter - 1 : 0;
}

// The key of a final byte that names one by itself (cursor keys, Home, End,
// and F1 to F4 as SS3 or modified CSI sends them).
named_key key_of_letter(unsigned char final_byte) {
    switch (final_byte) {
    case 'A':
        return named_key::up;
    case 'B':
        return named_key::down;
    case 'C':
        return named_key::right;
    case 'D':
        return named_key::left;
    case 'H':
        return named_key::home;
    case 'F':
        return named_key::end;
    case 'P':
        return named_key::f1;
    case 'Q':
        return named_key::f2;
    case 'R':
        return named_key::f3;
    case 'S':
        return named_key::f4;
    }
    return named_key::none;
}

// The key of "CSI n ~" (and of rxvt's "CSI n ^", "$", "@").
named_key key_of_number(unsigned number) {
    switch (number) {
    case 1:
    case 7:
        return named_key::home;
    case 2:
        return named_key::insert;
    case 3:
        return named_key::delete_key;
    case 4:
    case 8:
        return named_key::end;
    case 5:
        return named_key::page_up;
    case 6:
        return named_key::page_down;
    case 11:
        return named_key::f1;
    case 12:
        return named_key::f2;
    case 13:
        return named_key::f3;
    case 14:
        return named_key::f4;
    case 15:
        return named_key::f5;
    case 17:
        return named_key::f6;
    case 18:
        return named_key::f7;
    case 19:
        return named_key::f8;
    case 20:
        return named_key::f9;
    case 21:
        return named_key::f10;
    case 23:
        return named_key::f11;
    case 24:
        return named_key::f12;
    }
    return named_key::none;
}

key_event sequence(size_t length, named_key key, unsigned modifiers, unsigned char final_byte) {
    return key_event{key_kind::sequence, length, key, modifiers, final_byte};
}

// "ESC [" at bytes[0]: parameters 0x30-0x3F, intermediates 0x20-0x2F, one
// final byte 0x40-0x7E. A byte outside these cuts the sequence before it.
key_event decode_csi(const unsigned char* bytes, size_t length, bool at_end) {
    if (length < 3) return at_end ? sequence(length, named_key::none, 0, 0) : incomplete();
    if (bytes[2] == '[') {
        // The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
        if (length < 4) return at_end ? sequence(3, named_key::none, 0, 0) : incomplete();
        const unsigned char letter = bytes[3];
        if (letter >= 'A' && letter <= 'E')
            return sequence(
                4, static_cast<named_key>(static_cast<int>(named_key::f1) + (letter - 'A')), 0,
                letter);
        return sequence(letter >= 0x40 && letter <= 0x7E ? 4 : 3, named_key::none, 0, letter);
    }
    size_t at = 2;
    while (at < length && bytes[at] >= 0x30 && bytes[at] <= 0x3F)
        ++at;
    const size_t parameters_end = at;
    while (at < length && bytes[at] >= 0x20 && bytes[at] <= 0x2F)
        ++at;
    if (at == length) return at_end ? sequence(length, named_key::none, 0, 0) : incomplete();
    const unsigned char final_byte = bytes[at];
    if (final_byte < 0x40 || final_byte > 0x7E) return sequence(at, named_key::none, 0, 0);
    const size_t total = at + 1;
    if (parameters_end != at) return sequence(total, named_key::none, 0, final_byte);
    unsigned first, second;
    read_parameters(bytes + 2, bytes + parameters_end, &first, &second);
    switch (final_byte) {
    case '~':
        if (first == 200 && second == 0 && parameters_end == 5)
            return key_event{key_kind::paste_begin, total, named_key::none, 0, final_byte};
        return sequence(total, key_of_number(first), modifier_bits(second), final_byte);
    case '^':
        return sequence(total, key_of_number(first), key_ctrl, final_byte);
    case '$':
        return sequence(total, key_of_number(first), key_shift, final_byte);
    case '@':
        return sequence(total, key_of_number(first), key_ctrl | key_shift, final_byte);
    }
    // "CSI A" or "CSI 1;5 A"; another first number is no key of these.
    if (first > 1) return sequence(total, named_key::none, 0, final_byte);
    // rxvt's Shift with a cursor key: "ESC [ a" to "ESC [ d".
    if (final_byte >= 'a' && final_byte <= 'd' && parameters_end == 2)
        return sequence(total, key_of_letter(static_cast<unsigned char>(final_byte - 0x20)),
                        key_shift, final_byte);
    return sequence(total, key_of_letter(final_byte), modifier_bits(second), final_byte);
}

// "ESC O" at bytes[0]: an optional modifier digit, then the final byte.
key_event decode_ss3(const unsigned char* bytes, size_t length, bool at_end) {
    size_t at = 2;
    unsigned modifier = 0;
    while (at < length && bytes[at] >= '0' && bytes[at] <= '9' && at < 4)
        modifier = modifier * 10 + static_cast<unsigned>(bytes[at++] - '0');
    if (at == length) return at_end ? sequence(length, named_key::none, 0, 0) : incomplete();
    const unsigned char final_byte = bytes[at];
    if (final_byte < 0x40 || final_byte > 0x7E) return sequence(at, named_key::none, 0, 0);
    // rxvt's Ctrl with a cursor key: "ESC O a" to "ESC O d".
    if (final_byte >= 'a' && final_byte <= 'd')
        return sequence(at + 1, key_of_letter(static_cast<unsigned char>(final_byte - 0x20)),
                        key_ctrl, final_byte);
    return sequence(at + 1, key_of_letter(final_byte), modifier_bits(modifier), final_byte);
}

} // namespace

key_event decode_key(const unsigned char* bytes, size_t length, bool at_end, bool utf8) {
    if (bytes[0] != escape) return decode_one_character(bytes, length, at_end, utf8);
    if (length == 1) return at_end ? one_character(1) : incomplete();
    if (bytes[1] == '[') return decode_csi(bytes, length, at_end);
    if (bytes[1] == 'O') return decode_ss3(bytes, length, at_end);
    if (bytes[1] == escape && length >= 3 && (bytes[2] == '[' || bytes[2] == 'O')) {
        // ESC before a sequence: the same key with Alt held.
        key_event inner = decode_key(bytes + 1, length - 1, at_end, utf8);
        if (inner.kind == key_kind::incomplete) return inner;
        if (inner.kind == key_kind::sequence) {
            inner.length += 1;
            inner.modifiers |= key_alt | key_esc_first;
            return inner;
        }
    } else if (bytes[1] == escape && length == 2 && !at_end) {
        return incomplete();
    }
    // ESC and another byte: two keys, as the editor's Meta bindings expect.
    return one_character(1);
}

size_t find_paste_end(const unsigned char* bytes, size_t length) {
    if (length < paste_end_marker_length) return length;
    const size_t last_start = length - paste_end_marker_length;
    for (size_t at = 0; at <= last_start; ++at) {
        const void* found = memchr(bytes + at, escape, last_start - at + 1);
        if (found == nullptr) break;
        at = static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes);
        if (memcmp(bytes + at, paste_end_marker, paste_end_marker_length) == 0) return at;
    }
    return length;
}
