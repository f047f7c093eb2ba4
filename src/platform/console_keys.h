// The Windows console's function, cursor and editing keys. The console reports
// them as virtual-key codes; the terminal's raw input hands them on as the
// escape sequences an xterm sends (so that they decode as every other key),
// and a pause gives, after 0, the code the console's getch gives for them.
// Pure, so that the tests check both directions on any platform.
#pragma once

#include <cstddef>

// Virtual-key codes of the keys that give a sequence (the Windows values).
constexpr unsigned vk_page_up = 0x21;
constexpr unsigned vk_page_down = 0x22;
constexpr unsigned vk_end = 0x23;
constexpr unsigned vk_home = 0x24;
constexpr unsigned vk_left = 0x25;
constexpr unsigned vk_up = 0x26;
constexpr unsigned vk_right = 0x27;
constexpr unsigned vk_down = 0x28;
constexpr unsigned vk_insert = 0x2D;
constexpr unsigned vk_delete = 0x2E;
constexpr unsigned vk_f1 = 0x70; // to vk_f1 + 11 for F12

// Modifier bits, as the escape sequences count them (xterm's parameter minus one).
constexpr unsigned console_shift = 1;
constexpr unsigned console_alt = 2;
constexpr unsigned console_ctrl = 4;

// Writes the sequence of `virtual_key` held with `modifiers` (console_shift,
// console_alt, console_ctrl) into out (size >= 16). 0 when the key gives none.
size_t console_key_sequence(unsigned virtual_key, unsigned modifiers, unsigned char* out);

// The code the console's getch gives after 0 for `virtual_key` held with
// `modifiers`: plain, with Shift, with Ctrl, with Alt. 0 when it gives none.
unsigned char console_key_code(unsigned virtual_key, unsigned modifiers);
