/*
 * Turns the console's keys into two other forms, both read from one constant table: a virtual-key
 * code with its modifiers becomes an xterm escape sequence, and a decoded key event becomes a
 * getch code. Both directions scan the table from the start and take the first matching row, so a
 * key added as one row works in both. No state is kept between calls, and a key without a row
 * gives 0.
 */
#include "console/console_keys.h"

#include <cstdio>

namespace {

struct console_key {
    unsigned virtual_key;
    named_key key;
    unsigned number;                            // the parameter of "CSI n ~", or 1 for a letter key
    unsigned char final_byte;                   // '~' or the letter
    bool ss3;                                   // plain, it is "ESC O letter" (F1 to F4)
    unsigned char plain, shifted, control, alt; // getch's codes after 0
};

constexpr console_key console_keys[] = {
    {vk_f1, named_key::f1, 1, 'P', true, 59, 84, 94, 104},
    {vk_f1 + 1, named_key::f2, 1, 'Q', true, 60, 85, 95, 105},
    {vk_f1 + 2, named_key::f3, 1, 'R', true, 61, 86, 96, 106},
    {vk_f1 + 3, named_key::f4, 1, 'S', true, 62, 87, 97, 107},
    {vk_f1 + 4, named_key::f5, 15, '~', false, 63, 88, 98, 108},
    {vk_f1 + 5, named_key::f6, 17, '~', false, 64, 89, 99, 109},
    {vk_f1 + 6, named_key::f7, 18, '~', false, 65, 90, 100, 110},
    {vk_f1 + 7, named_key::f8, 19, '~', false, 66, 91, 101, 111},
    {vk_f1 + 8, named_key::f9, 20, '~', false, 67, 92, 102, 112},
    {vk_f1 + 9, named_key::f10, 21, '~', false, 68, 93, 103, 113},
    {vk_f1 + 10, named_key::f11, 23, '~', false, 133, 135, 137, 139},
    {vk_f1 + 11, named_key::f12, 24, '~', false, 134, 136, 138, 140},
    {vk_home, named_key::home, 1, 'H', false, 71, 71, 119, 151},
    {vk_up, named_key::up, 1, 'A', false, 72, 72, 141, 152},
    {vk_page_up, named_key::page_up, 5, '~', false, 73, 73, 134, 153},
    {vk_left, named_key::left, 1, 'D', false, 75, 75, 115, 155},
    {vk_right, named_key::right, 1, 'C', false, 77, 77, 116, 157},
    {vk_end, named_key::end, 1, 'F', false, 79, 79, 117, 159},
    {vk_down, named_key::down, 1, 'B', false, 80, 80, 145, 160},
    {vk_page_down, named_key::page_down, 6, '~', false, 81, 81, 118, 161},
    {vk_insert, named_key::insert, 2, '~', false, 82, 82, 146, 162},
    {vk_delete, named_key::delete_key, 3, '~', false, 83, 83, 147, 163},
};

} // namespace

size_t console_key_sequence(unsigned virtual_key, unsigned modifiers, unsigned char* out) {
    for (const console_key& key : console_keys) {
        if (key.virtual_key != virtual_key) continue;
        // Other modifier bits are dropped, so a key held with only those takes its plain form. The
        // sum bits + 1 is xterm's modifier parameter: with bits equal to 1, F5 gives "ESC [15;2~"
        // and Up gives "ESC [1;2A".
        const unsigned bits = modifiers & (key_shift | key_alt | key_ctrl);
        char text[16];
        int n;
        if (bits == 0 && key.ss3)
            n = snprintf(text, sizeof text, "\x1bO%c", key.final_byte);
        else if (bits == 0 && key.final_byte != '~')
            n = snprintf(text, sizeof text, "\x1b[%c", key.final_byte);
        else if (bits == 0)
            n = snprintf(text, sizeof text, "\x1b[%u~", key.number);
        else
            n = snprintf(text, sizeof text, "\x1b[%u;%u%c", key.number, bits + 1, key.final_byte);
        // snprintf returns the length it needed, so a failed or truncated result is refused before
        // out is touched. The copy leaves out the ending null: the caller has only the returned
        // length to go by.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return 0;
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(text[i]);
        return static_cast<size_t>(n);
    }
    return 0;
}

unsigned char console_extended_code(const key_event& key) {
    if (key.kind != key_kind::sequence) return 0;
    for (const console_key& known : console_keys) {
        if (known.key != key.key) continue;
        // Alt wins over Ctrl, and Ctrl over Shift: F1 with Ctrl and Shift gives 94, with all three
        // 104.
        if (key.modifiers & key_alt) return known.alt;
        if (key.modifiers & key_ctrl) return known.control;
        if (key.modifiers & key_shift) return known.shifted;
        return known.plain;
    }
    return 0;
}
