/*
 * Checks the path of a console key from virtual key code to the bytes the reader sees and on to
 * the code a pause returns. console_key_sequence writes the bytes, decode_key turns them back into
 * a key_event, and console_extended_code reads its number from that event, so a fault in an
 * earlier step also shows in the later checks. Keys without a sequence or code must give 0.
 */
#include <gtest/gtest.h>

#include "console/key_decoder.h"
#include "console/terminal_input.h"
#include "platform/console_keys.h"

namespace {

struct console_key_case {
    const char* name;
    unsigned virtual_key;
    unsigned modifiers;
    named_key key;      // what the reader decodes the sequence as
    unsigned char code; // what a pause gives after 0
};

// Each key of the console reaches the reader as one sequence that decodes as
// that key, and a pause gives getch's code for it.
TEST(ConsoleKeys, EachKeyIsOneSequenceAndGivesGetchsCode) {
    // Codes don't follow one rule: F4 is 59 + 3 = 62, but F11 jumps to 133. Shift changes F1 from
    // 59 to 84, yet leaves Up at 72.
    const console_key_case cases[] = {
        {"Up", vk_up, 0, named_key::up, 72},
        {"Down", vk_down, 0, named_key::down, 80},
        {"Left", vk_left, 0, named_key::left, 75},
        {"Right", vk_right, 0, named_key::right, 77},
        {"Home", vk_home, 0, named_key::home, 71},
        {"End", vk_end, 0, named_key::end, 79},
        {"PageUp", vk_page_up, 0, named_key::page_up, 73},
        {"PageDown", vk_page_down, 0, named_key::page_down, 81},
        {"Insert", vk_insert, 0, named_key::insert, 82},
        {"Delete", vk_delete, 0, named_key::delete_key, 83},
        {"F1", vk_f1, 0, named_key::f1, 59},
        {"F4", vk_f1 + 3, 0, named_key::f4, 62},
        {"F5", vk_f1 + 4, 0, named_key::f5, 63},
        {"F10", vk_f1 + 9, 0, named_key::f10, 68},
        {"F11", vk_f1 + 10, 0, named_key::f11, 133},
        {"F12", vk_f1 + 11, 0, named_key::f12, 134},
        {"ShiftF1", vk_f1, key_shift, named_key::f1, 84},
        {"CtrlF5", vk_f1 + 4, key_ctrl, named_key::f5, 98},
        {"AltF12", vk_f1 + 11, key_alt, named_key::f12, 140},
        {"ShiftUp", vk_up, key_shift, named_key::up, 72},
        {"CtrlLeft", vk_left, key_ctrl, named_key::left, 115},
        {"CtrlDelete", vk_delete, key_ctrl, named_key::delete_key, 147},
        {"AltHome", vk_home, key_alt, named_key::home, 151},
        {"CtrlAltDown", vk_down, key_ctrl | key_alt, named_key::down, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char bytes[16];
        const size_t length = console_key_sequence(c.virtual_key, c.modifiers, bytes);
        // With no bytes there is nothing to decode, so the test stops here and later rows don't
        // run.
        ASSERT_GT(length, 0u);
        const key_event key = decode_key(bytes, length, false, true);
        EXPECT_EQ(key.kind, key_kind::sequence);
        // The decoder must use up the whole sequence, or the leftover bytes would be read as
        // further keys.
        EXPECT_EQ(key.length, length);
        EXPECT_EQ(key.key, c.key);
        // Holds only while both sides use the same modifier bits.
        EXPECT_EQ(key.modifiers, c.modifiers);
        EXPECT_EQ(console_extended_code(key), c.code);
    }
}

TEST(ConsoleKeys, KeysWithoutASequenceGiveNothing) {
    unsigned char bytes[16];
    for (unsigned virtual_key : {0x10u /* Shift */, 0x11u /* Ctrl */, 0x41u /* A */, 0x90u})
        EXPECT_EQ(console_key_sequence(virtual_key, 0, bytes), 0u) << virtual_key;
    const unsigned char letter[] = "a";
    EXPECT_EQ(console_extended_code(decode_key(letter, 1, true, true)), 0);
    const unsigned char unknown[] = "\x1b[99~";
    // The length 5 counts ESC, [, 9, 9 and ~, without the closing zero.
    EXPECT_EQ(console_extended_code(decode_key(unknown, 5, true, true)), 0);
}

} // namespace
