// The line editor's pure parts: what libedit is given for each key in each
// way it reads, and where it puts the prompt and the line on the screen.
#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <string>

#include "case_name.h"
#include "console/editor_keys.h"
#include "console/key_decoder.h"
#include "console/line_layout.h"

namespace {

// ---- Keys ----

key_event key(named_key which, unsigned modifiers = 0) {
    return key_event{key_kind::sequence, 3, which, modifiers, 'x'};
}

std::wstring characters(const key_event& k, editor_reading reading, bool vi = false) {
    wchar_t out[editor_characters_most];
    return std::wstring(out, editor_characters_for(k, reading, vi, out));
}

const wchar_t* function_of(wchar_t character) {
    for (size_t i = 0; i < editor_key_binding_count; ++i)
        if (editor_key_bindings[i].character == character) return editor_key_bindings[i].function;
    return nullptr;
}

// Every key the decoder knows, with and without modifiers: one character of
// its own bound to its action, or nothing; in a text prompt nothing; in a
// literal insert a zero character first, which ends it.
TEST(EditorKeys, EachKeyIsOneBoundCharacterInEveryWayOfReading) {
    struct key_case {
        const char* name;
        key_event key;
        const wchar_t* function; // null: the key has no action
    };
    const key_case cases[] = {
        {"up", key(named_key::up), L"ed-prev-history"},
        {"ctrl up", key(named_key::up, key_ctrl), L"ed-prev-history"},
        {"down", key(named_key::down), L"ed-next-history"},
        {"right", key(named_key::right), L"ed-next-char"},
        {"shift right", key(named_key::right, key_shift), L"ed-next-char"},
        {"ctrl right", key(named_key::right, key_ctrl), L"em-next-word"},
        {"alt right", key(named_key::right, key_alt), L"em-next-word"},
        {"meta right", key(named_key::right, key_meta), L"em-next-word"},
        {"left", key(named_key::left), L"ed-prev-char"},
        {"ctrl left", key(named_key::left, key_ctrl), L"ed-prev-word"},
        {"home", key(named_key::home), L"ed-move-to-beg"},
        {"end", key(named_key::end, key_shift), L"sqlcon-end"},
        {"delete", key(named_key::delete_key), L"ed-delete-next-char"},
        {"ctrl delete", key(named_key::delete_key, key_ctrl), L"em-delete-next-word"},
        {"paste", key_event{key_kind::paste_begin, 6, named_key::none, 0, '~'}, L"sqlcon-paste"},
        {"insert", key(named_key::insert), nullptr},
        {"page up", key(named_key::page_up), nullptr},
        {"page down", key(named_key::page_down, key_ctrl), nullptr},
        {"f1", key(named_key::f1), nullptr},
        {"f12", key(named_key::f12, key_shift), nullptr},
        {"unknown sequence", key(named_key::none), nullptr},
        {"a character", key_event{key_kind::character, 1, named_key::none, 0, 0}, nullptr},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring keys = characters(c.key, editor_reading::keys);
        if (c.function == nullptr) {
            EXPECT_TRUE(keys.empty());
            EXPECT_TRUE(characters(c.key, editor_reading::literal).empty());
        } else {
            ASSERT_EQ(keys.size(), 1u);
            ASSERT_NE(function_of(keys[0]), nullptr);
            EXPECT_STREQ(function_of(keys[0]), c.function);
            EXPECT_EQ(characters(c.key, editor_reading::literal), std::wstring(1, L'\0') + keys);
        }
        EXPECT_TRUE(characters(c.key, editor_reading::text_prompt).empty());
    }
}

// rxvt's Alt is an Esc before the key, which is also what an Esc pressed at
// once before it sends: in the vi keymaps, where Alt means nothing, it is
// the Esc key and then the key itself.
TEST(EditorKeys, AnEscBeforeAKeyIsEscThenTheKeyInVi) {
    const key_event alt_left = key(named_key::left, key_alt | key_esc_first);
    const key_event xterm_alt_left = key(named_key::left, key_alt);
    const wchar_t word_left = characters(key(named_key::left, key_ctrl), editor_reading::keys)[0];
    const wchar_t left = characters(key(named_key::left), editor_reading::keys)[0];
    EXPECT_EQ(characters(alt_left, editor_reading::keys), std::wstring(1, word_left));
    EXPECT_EQ(characters(alt_left, editor_reading::keys, true), std::wstring(L"\x1b") + left);
    EXPECT_EQ(characters(xterm_alt_left, editor_reading::keys, true), std::wstring(1, word_left));
    EXPECT_EQ(characters(alt_left, editor_reading::literal, true),
              std::wstring(L"\0\x1b", 2) + left);
    EXPECT_EQ(characters(key(named_key::f5, key_alt | key_esc_first), editor_reading::keys, true),
              L"\x1b");
    EXPECT_EQ(characters(key(named_key::f5, key_alt | key_esc_first), editor_reading::keys), L"");
    EXPECT_EQ(characters(alt_left, editor_reading::text_prompt, true), L"");
}

// The key characters are C1 controls, each bound once, and a typed C1
// control never reaches the editor, so that it cannot act as one of them.
TEST(EditorKeys, KeyCharactersAreC1ControlsNoTypedCharacterCanBe) {
    std::set<wchar_t> seen;
    for (size_t i = 0; i < editor_key_binding_count; ++i) {
        const wchar_t c = editor_key_bindings[i].character;
        EXPECT_GE(c, 0x80);
        EXPECT_LE(c, 0x9F);
        EXPECT_TRUE(seen.insert(c).second) << "bound twice: " << static_cast<int>(c);
    }
    EXPECT_TRUE(seen.count(editor_paste_key));
    for (wchar_t c = 0x80; c <= 0x9F; ++c)
        EXPECT_FALSE(editor_takes_character(c)) << static_cast<int>(c);
    for (wchar_t c : {L'a', L'\x1b', L'\r', L'\x7f', L'\xa0', L'ж', L'\x2028'})
        EXPECT_TRUE(editor_takes_character(c)) << static_cast<int>(c);
}

TEST(EditorKeys, HowLibeditReadsIsToldFromItsLine) {
    struct reading_case {
        const char* name;
        std::wstring line;
        size_t cursor;
        bool keys_signal;
        editor_reading reading;
    };
    const reading_case cases[] = {
        {"a line", L"select 1", 8, true, editor_reading::keys},
        {"the incremental search", L"select 1\nbck:sel", 0, true, editor_reading::keys},
        {"vi's search, empty", L"\n/ ", 2, true, editor_reading::text_prompt},
        {"vi's search backwards", L"\n?sel ", 5, true, editor_reading::text_prompt},
        {"vi's command", L"\n: bind ", 7, true, editor_reading::text_prompt},
        {"a line that looks like one, cursor elsewhere", L"\n/x ", 1, true, editor_reading::keys},
        {"a line that ends otherwise", L"\n/x", 2, true, editor_reading::keys},
        {"a literal insert (Ctrl+V)", L"select 1", 8, false, editor_reading::literal},
        {"empty", L"", 0, true, editor_reading::keys},
    };
    for (const reading_case& c : cases)
        EXPECT_EQ(editor_reading_of(c.line.data(), c.line.size(), c.cursor, c.keys_signal),
                  c.reading)
            << c.name;
}

// ---- Where libedit draws ----

class LineLayout : public testing::Test {
  protected:
    void SetUp() override {
        before = setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override { setlocale(LC_CTYPE, before.c_str()); }
    std::string before;
};

struct layout_case {
    const char* name;
    const char* prompt;
    std::wstring text;
    size_t cursor;
    size_t columns;
    screen_place at_cursor;
    screen_place at_end;
};

void PrintTo(const layout_case& c, std::ostream* os) {
    *os << c.name;
}

class LineLayoutCases : public LineLayout, public testing::WithParamInterface<layout_case> {};

TEST_P(LineLayoutCases, RowsAndColumnsAsLibeditDrawsThem) {
    const layout_case& c = GetParam();
    const line_places places =
        lay_out_line(c.prompt, c.text.data(), c.text.size(), c.cursor, c.columns);
    EXPECT_EQ(places.cursor.row, c.at_cursor.row);
    EXPECT_EQ(places.cursor.column, c.at_cursor.column);
    EXPECT_EQ(places.end.row, c.at_end.row);
    EXPECT_EQ(places.end.column, c.at_end.column);
}

const layout_case layout_cases[] = {
    {"empty", ">", L"", 0, 10, {0, 1}, {0, 1}},
    {"one row", ">", L"select", 3, 10, {0, 4}, {0, 7}},
    // A row that is filled puts what follows at the start of the next one.
    {"exactly one row", ">", L"abcdefghi", 9, 10, {1, 0}, {1, 0}},
    {"one past a row", ">", L"abcdefghij", 10, 10, {1, 1}, {1, 1}},
    {"cursor on the next row's first", ">", L"abcdefghij", 9, 10, {1, 0}, {1, 1}},
    {"three rows", ">", std::wstring(25, L'x'), 0, 10, {0, 1}, {2, 6}},
    // A wide character that does not fit goes to the next row, after a blank.
    {"wide at the edge", ">", L"abcdefgh漢", 8, 10, {1, 0}, {1, 2}},
    {"wide that fits", ">", L"abcdefg漢", 7, 10, {0, 8}, {1, 0}},
    {"combining mark", ">", L"cafe\u0301 au", 5, 10, {0, 5}, {0, 8}},
    {"combining mark at the row's end", ">", L"abcdefghi\u0301x", 10, 10, {1, 0}, {1, 1}},
    {"tab", ">", L"a\tb", 2, 20, {0, 8}, {0, 9}},
    {"tab at a stop", ">", L"abcdefg\tb", 8, 20, {0, 16}, {0, 17}},
    {"line end", ">", L"ab\ncd", 4, 10, {1, 1}, {1, 2}},
    {"line end after a filled row", ">", L"abcdefghi\nx", 10, 10, {2, 0}, {2, 1}},
    {"control character", ">", L"a\x01z", 2, 10, {0, 4}, {0, 5}},
    {"delete character", ">", L"\x7f", 1, 10, {0, 3}, {0, 3}},
    {"c1 control", ">", L"\x85", 1, 10, {0, 3}, {0, 3}},
    {"unprintable", ">", L"\u2028z", 1, 20, {0, 8}, {0, 9}},
    {"unprintable past U+FFFF", ">", L"\U000E0000z", 1, 20, {0, 9}, {0, 10}},
    {"unprintable across rows", ">", L"abcde\u2028", 6, 10, {1, 3}, {1, 3}},
    {"longer prompt", "Connect to: ", L"db", 2, 10, {1, 4}, {1, 4}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LineLayoutCases, testing::ValuesIn(layout_cases), name_of_case());

// Which lines libedit cannot keep right on the screen by itself.
TEST_F(LineLayout, OwnDrawingForCombiningAndWideCharacters) {
    EXPECT_FALSE(line_needs_own_drawing(L"select 1\tx\n\x01\x85", 14));
    EXPECT_FALSE(line_needs_own_drawing(L"Мир \u2028", 5));
    EXPECT_TRUE(line_needs_own_drawing(L"cafe\u0301", 5));
    EXPECT_TRUE(line_needs_own_drawing(L"漢", 1));
    EXPECT_TRUE(line_needs_own_drawing(L"\U0001F600", 1));
    EXPECT_TRUE(line_needs_own_drawing(L"a\u200Bb", 3));
}

void collect(const char* bytes, size_t length, void* context) {
    static_cast<std::string*>(context)->append(bytes, length);
}

std::string drawn(const char* prompt, const std::wstring& text, size_t columns) {
    std::string out;
    draw_line(prompt, text.data(), text.size(), columns, collect, &out);
    return out;
}

// The drawing holds the line's own characters (a combining mark beside the
// character before it), a blank where a wide character did not fit, and rows
// that the terminal wraps by itself.
TEST_F(LineLayout, DrawsWhatItLaysOut) {
    EXPECT_EQ(drawn(">", L"cafe\u0301 au", 20), ">cafe\xcc\x81 au");
    EXPECT_EQ(drawn(">", L"abcdefgh漢z", 10), ">abcdefgh 漢z");
    EXPECT_EQ(drawn(">", L"abcdefghi\u0301x", 10), ">abcdefghi\xcc\x81x");
    // A line that fills its last row: the wrap is made, so that the cursor
    // stands on the next row as the layout says.
    EXPECT_EQ(drawn(">", L"abcdefghi", 10), ">abcdefghi \b");
    EXPECT_EQ(drawn(">", L"abcdefghi\nx", 10), ">abcdefghi \b\r\nx");
    EXPECT_EQ(drawn(">", L"a\tb\nc", 20), ">a      b\r\nc");
    EXPECT_EQ(drawn(">", L"\x01\x7f\u2028", 20), ">^A^?\\U+2028");
}

TEST(CursorMoves, UpDownThenAcross) {
    char out[64];
    EXPECT_EQ(std::string(out, cursor_moves({2, 5}, {0, 0}, out)), "\x1b[2A\r");
    EXPECT_EQ(std::string(out, cursor_moves({0, 5}, {3, 7}, out)), "\x1b[3B\r\x1b[7C");
    EXPECT_EQ(std::string(out, cursor_moves({1, 5}, {1, 0}, out)), "\r");
}

} // namespace
