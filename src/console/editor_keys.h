// Which characters the line editor (libedit) is given for a key, in each of
// the ways libedit may be reading. Pure, so that the tests go through every
// key in every state without a terminal.
//
// libedit looks up one character at a time. Every key the decoder knows
// (console/key_decoder.h) that has an action reaches it as one character of
// its own, bound to the action in the Emacs and both vi keymaps: a C1 control
// (U+0080 to U+009F), which no terminal sends as a typed key and which sqlcon
// never passes on as typed. Being one character, it acts wherever libedit
// reads keys: its incremental search (Ctrl+R) ends on a character that is not
// text and then runs it, as readline's does, and no escape sequence is left
// for a search, a literal insert or vi's command mode to take as text. An Esc
// is only ever an Esc: vi's command mode is entered at once.
#pragma once

#include <cstddef>

#include "console/key_decoder.h"

// One of sqlcon's own key characters and the editor function bound to it.
struct editor_key {
    wchar_t character;
    const wchar_t* function;
};

// The key characters and their functions ("sqlcon-paste" and "sqlcon-end"
// are sqlcon's own, added to the editor before binding).
extern const editor_key editor_key_bindings[];
extern const size_t editor_key_binding_count;

// The character that stands for the start of a bracketed paste.
extern const wchar_t editor_paste_key;

// How libedit reads the character it asks for.
enum class editor_reading {
    keys,        // a key to look up in the keymap in force (the incremental search too)
    text_prompt, // a text line of its own: vi's search ("/", "?") or its ':' command
    literal,     // the next character as it is (Ctrl+V)
};

// What libedit is reading, told from its line and the terminal: its text
// prompts replace the line with "\n/", "\n?" or "\n: " and the text typed,
// ending in a blank under the cursor; a literal is read with the terminal's
// signal keys off (`keys_signal` false), as libedit's quote mode has them.
editor_reading editor_reading_of(const wchar_t* line, size_t length, size_t cursor,
                                 bool keys_signal);

// The most characters editor_characters_for gives.
constexpr size_t editor_characters_most = 3;

// The characters the editor is given for a decoded key sequence or the start
// of a paste: its key character, after a zero character that ends a literal
// insert; none for a key without an action or in a text prompt (which takes
// text, Backspace, Enter and Esc only). In the vi keymaps (`vi`), where Alt
// means nothing, an Esc sent just before a key (key_esc_first) is the Esc
// key and then that key. Returns how many.
size_t editor_characters_for(const key_event& key, editor_reading reading, bool vi, wchar_t* out);

// A typed character that the editor may be given as it is: not one of the C1
// controls, which would act as sqlcon's keys.
bool editor_takes_character(wchar_t character);
