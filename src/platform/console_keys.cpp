/*
 * Translates a virtual key and its modifiers through one constant table, either into
 * escape-sequence bytes or into a getch code. Both lookups scan the table from the top for the key
 * and give 0 when no row matches. They keep no state, so calls may come in any order.
 */
#include "platform/console_keys.h"

#include <cstdio>

namespace {

struct console_key {
    unsigned virtual_key;
    unsigned number;                            // the parameter of "CSI n ~", or 1 for a letter key
    unsigned char final_byte;                   // '~' or the letter
    bool ss3;                                   // plain, it is "ESC O letter" (F1 to F4)
    unsigned char plain, shifted, control, alt; // getch's codes after 0
};

// A code alone does not identify a key: 134 stands for plain F12 and for Ctrl+Page Up.
constexpr console_key console_keys[] = {
    {vk_f1, 1, 'P', true, 59, 84, 94, 104},
    {vk_f1 + 1, 1, 'Q', true, 60, 85, 95, 105},
    {vk_f1 + 2, 1, 'R', true, 61, 86, 96, 106},
    {vk_f1 + 3, 1, 'S', true, 62, 87, 97, 107},
    {vk_f1 + 4, 15, '~', false, 63, 88, 98, 108},
    {vk_f1 + 5, 17, '~', false, 64, 89, 99, 109},
    {vk_f1 + 6, 18, '~', false, 65, 90, 100, 110},
    {vk_f1 + 7, 19, '~', false, 66, 91, 101, 111},
    {vk_f1 + 8, 20, '~', false, 67, 92, 102, 112},
    {vk_f1 + 9, 21, '~', false, 68, 93, 103, 113},
    {vk_f1 + 10, 23, '~', false, 133, 135, 137, 139},
    {vk_f1 + 11, 24, '~', false, 134, 136, 138, 140},
    {vk_home, 1, 'H', false, 71, 71, 119, 151},
    {vk_up, 1, 'A', false, 72, 72, 141, 152},
    {vk_page_up, 5, '~', false, 73, 73, 134, 153},
    {vk_left, 1, 'D', false, 75, 75, 115, 155},
    {vk_right, 1, 'C', false, 77, 77, 116, 157},
    {vk_end, 1, 'F', false, 79, 79, 117, 159},
    {vk_down, 1, 'B', false, 80, 80, 145, 160},
    {vk_page_down, 6, '~', false, 81, 81, 118, 161},
    {vk_insert, 2, '~', false, 82, 82, 146, 162},
    {vk_delete, 3, '~', false, 83, 83, 147, 163},
};

} // namespace

size_t console_key_sequence(unsigned virtual_key, unsigned modifiers, unsigned char* out) {
    for (const console_key& key : console_keys) {
        if (key.virtual_key != virtual_key) continue;
        // Other modifier bits are dropped here, so they cannot change the form chosen below or its
        // parameter.
        const unsigned bits = modifiers & (console_shift | console_alt | console_ctrl);
        char text[16];
        int n;
        // Only an unmodified key takes a short form. With modifiers, a letter key needs its number
        // 1 to hold the first parameter's place: Ctrl+F1 has bits 4 and gives ESC [1;5P, while
        // Ctrl+F5 gives ESC [15;5~.
        if (bits == 0 && key.ss3)
            n = snprintf(text, sizeof text, "\x1bO%c", key.final_byte);
        else if (bits == 0 && key.final_byte != '~')
            n = snprintf(text, sizeof text, "\x1b[%c", key.final_byte);
        else if (bits == 0)
            n = snprintf(text, sizeof text, "\x1b[%u~", key.number);
        else
            n = snprintf(text, sizeof text, "\x1b[%u;%u%c", key.number, bits + 1, key.final_byte);
        // snprintf returns the length it wanted, so a cut-off sequence gives 0 instead of partial
        // bytes.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return 0;
        // The terminating zero is not copied; the caller must go by the returned length.
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(text[i]);
        return static_cast<size_t>(n);
    }
    return 0;
}

unsigned char console_key_code(unsigned virtual_key, unsigned modifiers) {
    for (const console_key& known : console_keys) {
        if (known.virtual_key != virtual_key) continue;
        // One code is given per press, so the order decides for combinations: Alt outranks Ctrl,
        // and Ctrl outranks Shift. Ctrl+Alt+F1 gives 104, not 94.
        if (modifiers & console_alt) return known.alt;
        if (modifiers & console_ctrl) return known.control;
        if (modifiers & console_shift) return known.shifted;
        return known.plain;
    }
    return 0;
}
