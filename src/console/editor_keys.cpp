/*
 * Turns decoded key events into the wide characters handed to the line editor, and holds the table
 * that binds those characters to editor functions. A caller first works out how the editor is
 * reading from its line and cursor, then passes that with the event to get the characters. The
 * mapping and the table share one set of constants, so a new key character needs both a case and a
 * table row. No state is kept between calls.
 */
#include "console/editor_keys.h"

namespace {

constexpr wchar_t up = 0x80;
constexpr wchar_t down = 0x81;
constexpr wchar_t right = 0x82;
constexpr wchar_t left = 0x83;
constexpr wchar_t word_right = 0x84;
constexpr wchar_t word_left = 0x85;
constexpr wchar_t home = 0x86;
constexpr wchar_t end = 0x87;
constexpr wchar_t delete_next = 0x88;
constexpr wchar_t delete_word = 0x89;
constexpr wchar_t paste = 0x8A;

// The key characters above must stay inside this range: editor_takes_character refuses these
// values when typed.
constexpr wchar_t first_c1 = 0x80;
constexpr wchar_t last_c1 = 0x9F;

// The key character of a decoded sequence, 0 for a key without an action.
wchar_t character_of(const key_event& key) {
    if (key.kind == key_kind::paste_begin) return paste;
    if (key.kind != key_kind::sequence) return 0;
    // Shift is not counted, so Shift+Right moves one character while Ctrl+Right moves a word.
    const bool by_word = (key.modifiers & (key_ctrl | key_alt | key_meta)) != 0;
    switch (key.key) {
    case named_key::up:
        return up;
    case named_key::down:
        return down;
    case named_key::right:
        return by_word ? word_right : right;
    case named_key::left:
        return by_word ? word_left : left;
    case named_key::home:
        return home;
    case named_key::end:
        return end;
    case named_key::delete_key:
        return by_word ? delete_word : delete_next;
    default:
        return 0;
    }
}

bool starts_with(const wchar_t* line, size_t length, const wchar_t* prefix) {
    size_t i = 0;
    for (; prefix[i] != L'\0'; ++i)
        if (i >= length || line[i] != prefix[i]) return false;
    return true;
}

} // namespace

const editor_key editor_key_bindings[] = {
    {up, L"ed-prev-history"},
    {down, L"ed-next-history"},
    {right, L"ed-next-char"},
    {left, L"ed-prev-char"},
    {word_right, L"em-next-word"},
    {word_left, L"ed-prev-word"},
    {home, L"ed-move-to-beg"},
    {end, L"sqlcon-end"},
    {delete_next, L"ed-delete-next-char"},
    {delete_word, L"em-delete-next-word"},
    {paste, L"sqlcon-paste"},
};
const size_t editor_key_binding_count = sizeof editor_key_bindings / sizeof editor_key_bindings[0];
const wchar_t editor_paste_key = paste;

editor_reading editor_reading_of(const wchar_t* line, size_t length, size_t cursor,
                                 bool keys_signal) {
    if (!keys_signal) return editor_reading::literal;
    const bool prompt = starts_with(line, length, L"\n/") || starts_with(line, length, L"\n?") ||
                        starts_with(line, length, L"\n: ");
    // For "\n/ab " the length is 5 and the cursor 4, on the blank. An entry of several lines that
    // merely begins alike, with its cursor elsewhere, is still read as keys.
    if (prompt && length >= 3 && cursor == length - 1 && line[cursor] == L' ')
        return editor_reading::text_prompt;
    return editor_reading::keys;
}

size_t editor_characters_for(const key_event& key, editor_reading reading, bool vi, wchar_t* out) {
    if (reading == editor_reading::text_prompt) return 0;
    key_event plain = key;
    const bool esc_first = vi && (key.modifiers & key_esc_first) != 0;
    // With key_alt left in, Esc and then Right would become word_right instead of Esc and right.
    if (esc_first) plain.modifiers &= ~(key_alt | key_esc_first);
    const wchar_t character = character_of(plain);
    if (character == 0 && !esc_first) return 0;
    // At most a zero, an Esc and a key character are written, which is the editor_characters_most
    // that `out` must have room for.
    size_t count = 0;
    // A literal insert takes the zero character as nothing (with a beep) and ends.
    if (reading == editor_reading::literal) out[count++] = L'\0';
    if (esc_first) out[count++] = L'\x1b';
    if (character != 0) out[count++] = character;
    return count;
}

bool editor_takes_character(wchar_t character) {
    return character < first_c1 || character > last_c1;
}
