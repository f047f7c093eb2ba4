// Server text at a terminal: which bytes are escaped and how, which bytes form
// UTF-8, how many screen columns a character takes, and what the output layer
// writes for cells, names and messages in each display mode and locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>
#ifndef _WIN32
#include <pty.h>
#include <sys/mman.h>
#endif

#include "case_name.h"
#include "memory_output.h"
#include "console/conversion.h"
#include "console/cell_layout.h"
#include "console/display.h"
#include "console/output.h"

namespace {

std::string escaped(unsigned char byte) {
    char text[shown_text_capacity];
    return std::string(text, escape_control(byte, text));
}

TEST(EscapeControl, ControlBytesBecomeVisibleText) {
    struct escape_case {
        unsigned char byte;
        const char* text; // "": shown as it is
    };
    const escape_case cases[] = {
        {0x00, "\\x00"}, {0x07, "\\x07"}, {0x08, "\\x08"}, {0x09, "\\t"},   {0x0A, "\\n"},
        {0x0B, "\\x0B"}, {0x0C, "\\x0C"}, {0x0D, "\\r"},   {0x1B, "\\x1B"}, {0x1F, "\\x1F"},
        {0x20, ""},      {'\\', ""},      {0x7E, ""},      {0x7F, "\\x7F"}, {0x80, ""},
        {0x9B, ""},      {0xC2, ""},      {0xFF, ""},
    };
    for (const escape_case& c : cases)
        EXPECT_EQ(escaped(c.byte), c.text) << int(c.byte);
    // The fast path of the writers must agree with the escaping.
    text_layout layout;
    make_text_layout(display_mode::terminal_utf8, &layout);
    for (int byte = 0; byte < 128; ++byte)
        EXPECT_EQ(layout.plain[byte], escaped(static_cast<unsigned char>(byte)).empty()) << byte;
}

TEST(Utf8Sequence, WellFormedOnly) {
    struct sequence_case {
        const char* name;
        std::string bytes;
        size_t length; // 0: not UTF-8
        uint32_t code_point;
    };
    const sequence_case cases[] = {
        {"ascii", "A", 1, 0x41},
        {"two bytes", "\xD0\x9C", 2, 0x41C},
        {"smallest two", "\xC2\x80", 2, 0x80},
        {"three bytes", "\xE6\xBC\xA2", 3, 0x6F22},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
        {"largest", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"more follows", "\xD0\x9Cxyz", 2, 0x41C},
        {"stray continuation", "\x80", 0, 0},
        {"overlong two", "\xC0\x80", 0, 0},
        {"overlong two C1", "\xC1\xBF", 0, 0},
        {"overlong three", "\xE0\x9F\xBF", 0, 0},
        {"overlong four", "\xF0\x8F\xBF\xBF", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"past the last code point", "\xF4\x90\x80\x80", 0, 0},
        {"F5 lead", "\xF5\x80\x80\x80", 0, 0},
        {"FF", "\xFF", 0, 0},
        {"cut short", "\xE6\xBC", 0, 0},
        {"no continuation",
         "\xE6"
         "A\xA2",
         0, 0},
    };
    for (const sequence_case& c : cases) {
        uint32_t code_point = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(utf8_sequence(bytes, c.bytes.size(), &code_point), c.length) << c.name;
        if (c.length != 0) {
            EXPECT_EQ(code_point, c.code_point) << c.name;
        }
    }
}

TEST(CharColumns, KnownCharacters) {
    struct width_case {
        uint32_t code_point;
        unsigned int columns;
    };
    const width_case cases[] = {
        {'A', 1},
        {0xA0, 1},
        {0xE9, 1},
        {0x41C, 1},
        {0x301, 0},
        {0x483, 0},
        {0x200B, 0},
        {0x1100, 2},
        {0x1160, 0},
        {0x3000, 2},
        {0x6F22, 2},
        {0xAC00, 2},
        {0xFF21, 2},
        {0xFFFD, 1},
        {0x1F600, 2},
        {0x1F1E6, 1},
        {0x20000, 2},
        {0xE0001, 0},
        {0xE000, 1},
        {0x378, unprintable_columns},
        {0x2028, unprintable_columns},
        {0x2029, unprintable_columns},
        {0xFFFF, unprintable_columns},
        {0xE0000, unprintable_columns},
        {0x10FFFF, unprintable_columns},
    };
    for (const width_case& c : cases)
        EXPECT_EQ(char_columns(c.code_point), c.columns) << std::hex << c.code_point;
}

// Cases marked POSIX below take what is printable from the locale, which at
// the Windows console its code page decides (tests/windows/code_page_test.cpp),
// or need a pseudo-terminal or a wchar_t of 32 bits.
#ifndef _WIN32
// The table is the C library's widths (a character it calls unprintable is
// unprintable_columns); every code point is compared.
TEST(CharColumns, AgreesWithTheCLibraryForEveryCodePoint) {
    const std::string before = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    int differences = 0;
    for (uint32_t code_point = 0xA0; code_point <= 0x10FFFF; ++code_point) {
        if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
        const int width = wcwidth(static_cast<wchar_t>(code_point));
        const unsigned int expected =
            width < 0 ? unprintable_columns : static_cast<unsigned int>(width);
        if (char_columns(code_point) != expected && ++differences < 10)
            ADD_FAILURE() << std::hex << "U+" << code_point << " takes " << expected;
    }
    EXPECT_EQ(differences, 0);
    setlocale(LC_CTYPE, before.c_str());
}
#endif // POSIX

// The eight-bytes-at-once test of printable ASCII against the byte-wise rule,
// for every pair of bytes side by side at every place in a word and in texts
// of every length up to 20 (a borrow from one byte must not hide the next).
TEST(PrintableAscii, EveryPairOfBytesAtEveryPlace) {
    const auto printable = [](int byte) { return byte >= 0x20 && byte < 0x7F; };
    int wrong = 0;
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            for (size_t at = 0; at + 1 < 8; ++at) {
                char bytes[8];
                memset(bytes, 'a', sizeof bytes);
                bytes[at] = static_cast<char>(first);
                bytes[at + 1] = static_cast<char>(second);
                const bool expected = printable(first) && printable(second);
                if (display_detail::printable_ascii(display_detail::load_word(bytes)) != expected &&
                    ++wrong < 10)
                    ADD_FAILURE() << std::hex << first << " " << second << " at " << at;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    for (size_t length = 0; length <= 20; ++length) {
        for (size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text(length, 'a');
                text[at] = static_cast<char>(byte);
                EXPECT_EQ(printable_ascii_text(text.data(), text.size()), printable(byte))
                    << "length " << length << " byte " << byte << " at " << at;
            }
        }
        EXPECT_TRUE(printable_ascii_text(std::string(length, '~').data(), length));
    }
}

// Output into a memory file for the test, back to standard output after.
class ShownOutput : public MemoryOutput {};

// The locales a terminal may run in; scripts/test_locales.sh makes those
// that are missing.
constexpr const char* utf8_locale = "C.UTF-8";
constexpr const char* c_locale = "C";
constexpr const char* latin1 = "en_US.ISO-8859-1";
constexpr const char* koi8r = "ru_RU.KOI8-R";
constexpr const char* cp1251 = "ru_RU.CP1251";
constexpr const char* cp866 = "ru_RU.CP866";

// Switches LC_CTYPE for a test and back after it.
class LocaleOutput : public ShownOutput {
  protected:
    void SetUp() override {
        ShownOutput::SetUp();
        before = setlocale(LC_CTYPE, nullptr);
    }
    void TearDown() override {
        setlocale(LC_CTYPE, before.c_str());
        ShownOutput::TearDown();
    }
    // The layout of `mode` in `locale`, as standard output would take it at start.
    void use(const char* locale, display_mode mode) {
        ASSERT_NE(setlocale(LC_CTYPE, locale), nullptr)
            << "no locale " << locale << " (scripts/test_locales.sh makes it)";
        output_set_display(mode);
    }
    std::string before;
};

// Where the text is shown: the locale, the display mode standard output
// takes there, and the conversion table in force (null: none).
struct shown_setting {
    const char* locale;
    display_mode mode;
    const unsigned char* table;
};

struct shown_case {
    const char* name;
    shown_setting setting;
    const char* value; // null: SQL NULL
    size_t length;
    std::string shown;
    size_t columns;
};

[[maybe_unused]] void PrintTo(const shown_case& c, std::ostream* os) {
    *os << c.name << ": "
        << (c.value ? testing::PrintToString(std::string(c.value, c.length)) : "NULL")
        << (c.setting.mode == display_mode::bytes ? " to a pipe in " : " at a terminal in ")
        << c.setting.locale << (c.setting.table ? ", converted" : "");
}

constexpr display_mode utf8 = display_mode::terminal_utf8;
constexpr display_mode other = display_mode::terminal;
constexpr display_mode bytes = display_mode::bytes;

#define BYTES(literal) literal, sizeof(literal) - 1

const shown_setting on_utf8_terminal{utf8_locale, utf8, nullptr};
const shown_setting on_c_terminal{c_locale, other, nullptr};
const shown_setting on_latin1_terminal{latin1, other, nullptr};
const shown_setting on_koi8r_terminal{koi8r, other, nullptr};
const shown_setting on_cp1251_terminal{cp1251, other, nullptr};
const shown_setting on_cp866_terminal{cp866, other, nullptr};
const shown_setting on_cp866_terminal_from_koi8r{cp866, other, koi8r_to_cp866};
const shown_setting on_cp866_terminal_from_cp1251{cp866, other, cp1251_to_cp866};
const shown_setting on_utf8_terminal_from_koi8r{utf8_locale, utf8, koi8r_to_cp866};
const shown_setting on_c_terminal_from_cp1251{c_locale, other, cp1251_to_cp866};
const shown_setting on_utf8_pipe{utf8_locale, bytes, nullptr};
const shown_setting on_c_pipe{c_locale, bytes, nullptr};
const shown_setting on_c_pipe_from_cp1251{c_locale, bytes, cp1251_to_cp866};

const shown_case shown_cases[] = {
    {"ascii", on_utf8_terminal, BYTES("plain"), "plain", 5},
    {"cyrillic", on_utf8_terminal, BYTES("Мир"), "Мир", 3},
    {"cjk", on_utf8_terminal, BYTES("漢字"), "漢字", 4},
    {"emoji", on_utf8_terminal, BYTES("😀!"), "😀!", 3},
    {"combining mark", on_utf8_terminal, BYTES("e\xCC\x81"), "e\xCC\x81", 1},
    // A byte of no UTF-8 sequence: visible text, which every terminal shows
    // alike (one draws a stand-in, another nothing, for the raw byte).
    {"invalid utf8", on_utf8_terminal,
     BYTES("\xFF\xFE"
           "a"),
     "\\xFF\\xFEa", 9},
    {"stray continuation", on_utf8_terminal,
     BYTES("\x80"
           "a"),
     "\\x80a", 5},
    {"overlong", on_utf8_terminal, BYTES("\xC0\xAF"), "\\xC0\\xAF", 8},
    {"sequence cut at the end", on_utf8_terminal, BYTES("a\xE2\x82"), "a\\xE2\\x82", 9},
    {"sequence cut by ascii", on_utf8_terminal,
     BYTES("\xE2\x82"
           "a"),
     "\\xE2\\x82a", 9},
    {"surrogate bytes", on_utf8_terminal, BYTES("\xED\xA0\x80"), "\\xED\\xA0\\x80", 12},
    {"colour", on_utf8_terminal, BYTES("\x1B[31mred"), "\\x1B[31mred", 11},
    {"colour in the c locale", on_c_terminal, BYTES("\x1B[31mred"), "\\x1B[31mred", 11},
    {"window title", on_utf8_terminal, BYTES("\x1B]0;PWNED\x07"), "\\x1B]0;PWNED\\x07", 16},
    {"line ends and tab", on_utf8_terminal, BYTES("a\r\nb\tc"), "a\\r\\nb\\tc", 9},
    {"zero byte", on_utf8_terminal, BYTES("a\0b"), "a\\x00b", 6},
    {"delete", on_c_terminal, BYTES("\x7F"), "\\x7F", 4},
    {"c1 control", on_utf8_terminal, BYTES("x\xC2\x9By"), "x\\xC2\\x9By", 10},
    {"first c1", on_utf8_terminal, BYTES("\xC2\x80"), "\\xC2\\x80", 8},
    {"last c1", on_utf8_terminal, BYTES("\xC2\x9F"), "\\xC2\\x9F", 8},
    {"first after c1", on_utf8_terminal, BYTES("\xC2\xA0"), "\xC2\xA0", 1},
    // Valid UTF-8 that the C library cannot show: terminals disagree on its
    // width (or draw nothing), so each byte is escaped and counted as shown.
    {"line separator", on_utf8_terminal,
     BYTES("A\xE2\x80\xA8"
           "B"),
     "A\\xE2\\x80\\xA8B", 14},
    {"noncharacter", on_utf8_terminal, BYTES("\xEF\xBF\xBF"), "\\xEF\\xBF\\xBF", 12},
    {"unassigned in two bytes", on_utf8_terminal,
     BYTES("\xCD\xB8"
           "x"),
     "\\xCD\\xB8x", 9},
    {"unassigned plane", on_utf8_terminal, BYTES("\xF3\xA0\x80\x80"), "\\xF3\\xA0\\x80\\x80", 16},
    {"last code point", on_utf8_terminal, BYTES("\xF4\x8F\xBF\xBF"), "\\xF4\\x8F\\xBF\\xBF", 16},
    {"private use is shown", on_utf8_terminal, BYTES("\xEE\x80\x80"), "\xEE\x80\x80", 1},
    // The C locale prints ASCII only.
    {"utf8 in the c locale", on_c_terminal, BYTES("Мир"), "\\xD0\\x9C\\xD0\\xB8\\xD1\\x80", 24},
    {"8-bit csi in the c locale", on_c_terminal,
     BYTES("\x9B"
           "31mA"),
     "\\x9B31mA", 8},
    {"latin letters in the c locale", on_c_terminal, BYTES("caf\xE9"), "caf\\xE9", 7},
    // ISO-8859-1 prints its letters but not its C1 range.
    {"8-bit csi in latin-1", on_latin1_terminal,
     BYTES("\x9B"
           "31mA"),
     "\\x9B31mA", 8},
    {"c1 in latin-1", on_latin1_terminal, BYTES("\x80\x85\x9F"), "\\x80\\x85\\x9F", 12},
    {"latin-1 letters", on_latin1_terminal, BYTES("caf\xE9 \xFF"), "caf\xE9 \xFF", 6},
    // Each Cyrillic console prints its letters, wherever its character set puts them.
    {"koi8-r letters", on_koi8r_terminal, BYTES("\xED\xC9\xD2 \xB3\xA3"), "\xED\xC9\xD2 \xB3\xA3",
     6},
    {"koi8-r box drawing at 9B", on_koi8r_terminal, BYTES("\x80\x9B"), "\x80\x9B", 2},
    {"koi8-r control", on_koi8r_terminal, BYTES("\xED\x1B"), "\xED\\x1B", 5},
    {"cp1251 letters", on_cp1251_terminal, BYTES("\xCC\xE8\xF0 \xA8\xB8"), "\xCC\xE8\xF0 \xA8\xB8",
     6},
    {"cp1251 hole", on_cp1251_terminal, BYTES("\x98"), "\\x98", 4},
    {"cp866 letters", on_cp866_terminal, BYTES("\x8C\xA8\xE0 \xF0\xF1"), "\x8C\xA8\xE0 \xF0\xF1",
     6},
    {"koi8-r converted for a cp866 console", on_cp866_terminal_from_koi8r,
     BYTES("\xED\xC9\xD2\x07"), "\x8C\xA8\xE0\\x07", 7},
    {"cp1251 bullet rings no bell", on_cp866_terminal_from_cp1251, BYTES("\x95"), "\\x07", 4},
    // Converted to code page 866, Cyrillic is not UTF-8.
    {"cp866 at a utf8 terminal", on_utf8_terminal_from_koi8r, BYTES("\xED\xC9\xD2\x07"),
     "\\x8C\\xA8\\xE0\\x07", 16},
    {"null", on_utf8_terminal_from_koi8r, nullptr, 0, "(null)", 6},
    {"null in the c locale", on_c_terminal_from_cp1251, nullptr, 0, "(null)", 6},
    {"pipe keeps every byte", on_utf8_pipe, BYTES("\x1B[31m\0\xC2\x9B"),
     std::string("\x1B[31m\0\xC2\x9B", 8), 8},
    {"pipe in the c locale keeps every byte", on_c_pipe, BYTES("\x9B\xFF"), "\x9B\xFF", 2},
    {"pipe converts", on_c_pipe_from_cp1251, BYTES("\x95\xC0"), "\x07\x80", 2},
};

class ShownCells : public LocaleOutput, public ::testing::WithParamInterface<shown_case> {};

#ifndef _WIN32

// The cell is what the terminal is sent, padded by the columns it shows in;
// the first pass of a stored result measures the same columns.
TEST_P(ShownCells, TextColumnsAndPadding) {
    const shown_case& c = GetParam();
    const std::string original = c.value ? std::string(c.value, c.length) : "";
    use(c.setting.locale, c.setting.mode);
    active_table = c.setting.table;
    EXPECT_EQ(output_cell_columns(c.value, c.length), c.columns);
    output_cell(c.value, c.length, 30);
    output_cell("|", 1, 0);
    EXPECT_EQ(written(), c.shown + std::string(30 - c.columns + 1, ' ') + "| ");
    if (c.value) {
        EXPECT_EQ(std::string(c.value, c.length), original) << "the value was changed";
    }
}

// Which high bytes each locale shows as they are: in the C locale none, in a
// Cyrillic console all its letters; ISO-8859-1 none of 0x80-0x9F.
TEST_F(LocaleOutput, HighBytesByLocale) {
    struct range_case {
        const char* locale;
        int first;
        int last;
        bool as_is;
    };
    const range_case cases[] = {
        {c_locale, 0x80, 0xFF, false}, {latin1, 0x80, 0x9F, false}, {latin1, 0xC0, 0xFF, true},
        {koi8r, 0xC0, 0xFF, true},     {cp1251, 0xC0, 0xFF, true},  {cp866, 0x80, 0xAF, true},
        {cp866, 0xE0, 0xF1, true},
    };
    for (const range_case& c : cases) {
        use(c.locale, other);
        for (int byte = c.first; byte <= c.last; ++byte) {
            const char value = static_cast<char>(byte);
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", byte);
            output_cell(&value, 1, 0);
            EXPECT_EQ(written(), (c.as_is ? std::string(1, value) : std::string(hex)) + " ")
                << c.locale << " byte " << byte;
            EXPECT_EQ(output_cell_columns(&value, 1), c.as_is ? 1u : 4u)
                << c.locale << " byte " << byte;
        }
    }
}

#endif // POSIX

// Also the very padding rule, by screen columns: a value wider than the column
// gets one space.
TEST_F(ShownOutput, WiderThanTheColumnGetsOneSpace) {
    output_set_display(utf8);
    output_cell(BYTES("漢字漢字"), 5);
    output_cell(BYTES("\x07"), 4);
    EXPECT_EQ(written(), "漢字漢字 \\x07 ");
}

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(Display, ShownCells, ::testing::ValuesIn(shown_cases), name_of_case());

// Names are the server's text but never converted; messages are converted
// first and escaped after; in a pipe both stay bytes.
TEST_F(ShownOutput, NamesEscapedUnconvertedMessagesConvertedThenEscaped) {
    active_table = cp1251_to_cp866;
    output_set_display(other); // in the C locale: 0x95 is not shown as it is
    EXPECT_EQ(output_server_text(BYTES("\x95\x1B[2J")), 11u);
    EXPECT_EQ(output_server_text_columns(BYTES("\x95\x1B[2J")), 11u);
    output_converted(BYTES("\x95\x1B[2J\n"));
    EXPECT_EQ(written(), "\\x95\\x1B[2J"
                         "\\x07\\x1B[2J\\n");

    output_set_display(bytes);
    EXPECT_EQ(output_server_text(BYTES("\x95\x1B")), 2u);
    output_converted(BYTES("\x95\x1B\n"));
    EXPECT_EQ(written(), "\x95\x1B"
                         "\x07\x1B\n");
}
#endif // POSIX

// Long values whose pieces meet the end of the output buffer at every offset:
// no piece is split, lost or padded twice.
TEST_F(ShownOutput, PiecesAcrossTheOutputBuffer) {
    const std::string unit = "М\x1B漢a\xC2\x85😀\xFF";
    const std::string shown_unit = "М\\x1B漢a\\xC2\\x85😀\\xFF";
    const size_t unit_columns = 1 + 4 + 2 + 1 + 8 + 2 + 4;
    std::string value, shown;
    while (value.size() < output_capacity + 100) {
        value += unit;
        shown += shown_unit;
    }
    const size_t columns = value.size() / unit.size() * unit_columns;
    output_set_display(utf8);
    for (size_t room = 0; room <= 20; ++room) {
        output_repeat('-', output_capacity - room);
        output_cell(value.data(), value.size(), columns + 2);
        output_char('\n');
        EXPECT_TRUE(written() == std::string(output_capacity - room, '-') + shown + "   \n")
            << "room " << room;
    }
}

#include <vector>
#ifndef _WIN32
// Standard output decides the mode once: a terminal, and its locale.
TEST(DisplayChoice, TerminalAndLocaleDecide) {
    const std::string before = setlocale(LC_CTYPE, nullptr);
    const int saved = dup(STDOUT_FILENO);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fflush(stdout);
    dup2(slave, STDOUT_FILENO);

    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    output_init_stdout();
    const display_mode utf8_terminal = output_display();
    setlocale(LC_CTYPE, "C");
    output_init_stdout();
    const display_mode c_terminal = output_display();

    int file = memfd_create("not a terminal", 0);
    dup2(file, STDOUT_FILENO);
    setlocale(LC_CTYPE, "C.UTF-8");
    output_init_stdout();
    const display_mode utf8_file = output_display();

    dup2(saved, STDOUT_FILENO);
    output_init_stdout();
    setlocale(LC_CTYPE, before.c_str());
    for (int fd : {saved, master, slave, file})
        close(fd);
    EXPECT_EQ(utf8_terminal, display_mode::terminal_utf8);
    EXPECT_EQ(c_terminal, display_mode::terminal);
    EXPECT_EQ(utf8_file, display_mode::bytes);
}
#endif // POSIX

} // namespace
