#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "case_name.h"
#include "client/commands.h"
#include "console/conversion.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

// active_table is process-wide: every test starts and ends with none.
class Conversion : public ::testing::Test {
  protected:
    void SetUp() override { active_table = nullptr; }
    void TearDown() override { active_table = nullptr; }
};

// Source bytes whose characters code page 866 lacks, and what they become.
const std::map<int, int> koi8r_exceptions = {
    {0x93, 0xF4}, // top half integral -> Ї
    {0x97, 0xF7}, // almost equal to -> ў
    {0x98, 0xF3}, // less-than or equal to -> є
    {0x99, 0xF2}, // greater-than or equal to -> Є
    {0x9B, 0xF5}, // bottom half integral -> ї
    {0x9D, 0xFD}, // superscript two -> currency sign
    {0x9F, 0xF6}, // division sign -> Ў
    {0xBF, 0xFC}, // copyright sign -> numero sign
};

const std::map<int, int> cp1251_exceptions = {
    {0x80, 0x3F}, // Ђ
    {0x81, 0x3F}, // Ѓ
    {0x82, 0x27}, // single low-9 quotation mark -> '
    {0x83, 0x3F}, // ѓ
    {0x84, 0x22}, // double low-9 quotation mark -> "
    {0x85, 0x3A}, // ellipsis -> :
    {0x86, 0xC5}, // dagger -> box drawing cross
    {0x87, 0xD8}, // double dagger -> box drawing double cross
    {0x88, 0x3F}, // euro sign
    {0x89, 0x25}, // per mille -> %
    {0x8A, 0x3F}, // Љ
    {0x8B, 0x3C}, // single left angle quotation mark -> <
    {0x8C, 0x3F}, // Њ
    {0x8D, 0x3F}, // Ќ
    {0x8E, 0x3F}, // Ћ
    {0x8F, 0x3F}, // Џ
    {0x90, 0x3F}, // ђ
    {0x91, 0x27}, // left single quotation mark -> '
    {0x92, 0x27}, // right single quotation mark -> '
    {0x93, 0x22}, // left double quotation mark -> "
    {0x94, 0x22}, // right double quotation mark -> "
    {0x95, 0x07}, // bullet -> the control code drawn as a bullet
    {0x96, 0x2D}, // en dash -> -
    {0x97, 0x2D}, // em dash -> -
    {0x98, 0x3F}, // undefined
    {0x99, 0x54}, // trade mark -> T
    {0x9A, 0x3F}, // љ
    {0x9B, 0x3E}, // single right angle quotation mark -> >
    {0x9C, 0x3F}, // њ
    {0x9D, 0x3F}, // ќ
    {0x9E, 0x3F}, // ћ
    {0x9F, 0x3F}, // џ
    {0xA3, 0x3F}, // Ј
    {0xA5, 0x3F}, // Ґ
    {0xA6, 0xB3}, // broken bar -> box drawing vertical
    {0xA7, 0x15}, // section sign -> the control code drawn as one
    {0xA9, 0x63}, // copyright sign -> c
    {0xAB, 0x3C}, // left double angle quotation mark -> <
    {0xAC, 0xBF}, // not sign -> box drawing down and left
    {0xAD, 0x2D}, // soft hyphen -> -
    {0xAE, 0x52}, // registered sign -> R
    {0xB1, 0x2B}, // plus-minus -> +
    {0xB2, 0x49}, // Byelorussian-Ukrainian capital I -> I
    {0xB3, 0x69}, // Byelorussian-Ukrainian small i -> i
    {0xB4, 0x3F}, // ґ
    {0xB5, 0xE7}, // micro sign -> ч
    {0xB6, 0x14}, // pilcrow -> the control code drawn as one
    {0xBB, 0x3E}, // right double angle quotation mark -> >
    {0xBC, 0x3F}, // ј
    {0xBD, 0x3F}, // Ѕ
    {0xBE, 0x3F}, // ѕ
};

struct table_case {
    const char* name;
    const char* iconv_source; // glibc's name of the source code page
    unsigned windows_source;  // Windows' number of it
    const unsigned char* table;
    const std::map<int, int>* exceptions;
};

void PrintTo(const table_case& c, std::ostream* os) {
    *os << c.name;
}

const table_case table_cases[] = {
    {"koi8r", "KOI8-R", 20866, koi8r_to_cp866, &koi8r_exceptions},
    {"cp1251", "CP1251", 1251, cp1251_to_cp866, &cp1251_exceptions},
};

constexpr int no_character = -1; // code page 866 has none for the byte
constexpr int no_oracle = -2;    // the system could not be asked

// A byte of the source code page in code page 866, as the system converts it:
// glibc's iconv, or Windows' own code page tables.
int system_cp866(const table_case& c, int byte) {
    const char in[1] = {static_cast<char>(byte)};
#ifdef _WIN32
    wchar_t character = 0;
    if (MultiByteToWideChar(c.windows_source, MB_ERR_INVALID_CHARS, in, 1, &character, 1) != 1)
        return no_character;
    char out[2];
    BOOL replaced = FALSE;
    const int n = WideCharToMultiByte(866, WC_NO_BEST_FIT_CHARS, &character, 1, out, sizeof out,
                                      nullptr, &replaced);
    if (n != 1) return no_oracle;
    return replaced ? no_character : static_cast<unsigned char>(out[0]);
#else
    iconv_t cd = iconv_open("CP866", c.iconv_source);
    if (cd == reinterpret_cast<iconv_t>(-1)) return no_oracle;
    char source[1] = {in[0]};
    char out[8];
    char* in_at = source;
    char* out_at = out;
    size_t in_left = 1;
    size_t out_left = sizeof out;
    const size_t r = iconv(cd, &in_at, &in_left, &out_at, &out_left);
    const int error = errno;
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return error == EILSEQ ? no_character : no_oracle;
    return out_at - out == 1 ? static_cast<unsigned char>(out[0]) : no_oracle;
#endif
}

class TableEntries : public ::testing::TestWithParam<table_case> {};

// Where the character exists in code page 866 the entry is the system's
// answer; where it finds none the byte must be one of the exception rows,
// with its value.
TEST_P(TableEntries, UpperHalfMatchesTheSystemOrTheExceptionRows) {
    const table_case& c = GetParam();
    std::set<int> unconvertible;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const int converted = system_cp866(c, byte);
        ASSERT_NE(converted, no_oracle)
            << "the system cannot convert " << c.name << " byte " << byte;
        if (converted == no_character) {
            unconvertible.insert(byte);
            continue;
        }
        EXPECT_EQ(c.table[byte], converted) << std::hex << "byte 0x" << byte;
    }

    std::set<int> listed;
    for (auto [byte, entry] : *c.exceptions) {
        listed.insert(byte);
        EXPECT_EQ(c.table[byte], entry) << std::hex << "exception 0x" << byte;
    }
    EXPECT_EQ(unconvertible, listed);
}

TEST_P(TableEntries, LowerHalfIsIdentityAndOnlyZeroMapsToZero) {
    const unsigned char* table = GetParam().table;
    for (int byte = 0; byte < 0x80; ++byte)
        EXPECT_EQ(table[byte], byte) << "byte " << byte;
    for (int byte = 1; byte < 256; ++byte)
        EXPECT_NE(table[byte], 0) << "byte " << byte;
}

INSTANTIATE_TEST_SUITE_P(Tables, TableEntries, ::testing::ValuesIn(table_cases), name_of_case());

TEST(conversion_tables, Koi8rUpperHalfIsOneToOne) {
    std::set<int> outputs;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_GE(koi8r_to_cp866[byte], 0x80) << "byte " << byte;
        outputs.insert(koi8r_to_cp866[byte]);
    }
    EXPECT_EQ(outputs.size(), 128u);
}

std::string converted(const unsigned char* table, std::string text) {
    active_table = table;
    convert_bytes(text.data(), text.size());
    active_table = nullptr;
    return text;
}

TEST_F(Conversion, CyrillicExamples) {
    struct example {
        const unsigned char* table;
        std::string source;
        std::string expected;
    };
    const example examples[] = {
        {koi8r_to_cp866, "\xED\xC9\xD2", "\x8C\xA8\xE0"}, // Мир
        {cp1251_to_cp866, "\xCC\xE8\xF0", "\x8C\xA8\xE0"},
        {koi8r_to_cp866, "\xB3\xA3", "\xF0\xF1"}, // Ё ё
        {cp1251_to_cp866, "\xA8\xB8", "\xF0\xF1"},
        {cp1251_to_cp866, "\x95 \x88 \x98", "\x07 ? ?"}, // bullet, euro, undefined
    };
    for (const example& e : examples)
        EXPECT_EQ(converted(e.table, e.source), e.expected) << ::testing::PrintToString(e.source);
}

// Exactly the bytes given are converted, zero bytes among them; the byte
// behind them stays as it was.
TEST_F(Conversion, ConvertBytesTakesTheLengthGiven) {
    std::string all; // every byte, zero first
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    for (const unsigned char* table : {koi8r_to_cp866, cp1251_to_cp866}) {
        std::string text = all + "\xED";
        active_table = table;
        convert_bytes(text.data(), all.size());
        for (int byte = 0; byte < 256; ++byte)
            EXPECT_EQ(static_cast<unsigned char>(text[static_cast<size_t>(byte)]), table[byte]);
        EXPECT_EQ(text.back(), '\xED') << "past the length";
        convert_bytes(text.data(), 0);
        EXPECT_EQ(static_cast<unsigned char>(text[1]), table[1])
            << "an empty text converts nothing";
    }
}

TEST_F(Conversion, NoTableActiveChangesNothing) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte)
        all += static_cast<char>(byte);
    std::string text = all;
    convert_bytes(text.data(), text.size());
    EXPECT_EQ(text, all);
}

struct selection_case {
    const char* name;
    const unsigned char* before;
    const char* parameter;
    conversion_outcome outcome;
    const unsigned char* after;
};

void PrintTo(const selection_case& c, std::ostream* os) {
    *os << c.name << ": " << testing::PrintToString(std::string(c.parameter));
}

const selection_case selection_cases[] = {
    {"empty disables", koi8r_to_cp866, "", conversion_outcome::disabled, nullptr},
    {"empty with none active", nullptr, "", conversion_outcome::disabled, nullptr},
    {"koi8r", nullptr, "koi8r_cp866", conversion_outcome::enabled, koi8r_to_cp866},
    {"cp1251", nullptr, "cp1251_cp866", conversion_outcome::enabled, cp1251_to_cp866},
    {"koi8r replaces cp1251", cp1251_to_cp866, "koi8r_cp866", conversion_outcome::enabled,
     koi8r_to_cp866},
    {"cp1251 replaces koi8r", koi8r_to_cp866, "cp1251_cp866", conversion_outcome::enabled,
     cp1251_to_cp866},
    {"same table again", koi8r_to_cp866, "koi8r_cp866", conversion_outcome::enabled,
     koi8r_to_cp866},
    {"capitals", koi8r_to_cp866, "KOI8R_CP866", conversion_outcome::not_found, koi8r_to_cp866},
    {"one capital", nullptr, "Koi8r_cp866", conversion_outcome::not_found, nullptr},
    {"partial", cp1251_to_cp866, "koi8r", conversion_outcome::not_found, cp1251_to_cp866},
    {"prefix of a name", koi8r_to_cp866, "cp1251_cp86", conversion_outcome::not_found,
     koi8r_to_cp866},
    {"name and more", cp1251_to_cp866, "cp1251_cp8666", conversion_outcome::not_found,
     cp1251_to_cp866},
    {"reverse", koi8r_to_cp866, "cp866_koi8r", conversion_outcome::not_found, koi8r_to_cp866},
    {"two names", nullptr, "koi8r_cp866 cp1251_cp866", conversion_outcome::not_found, nullptr},
    {"blank before is not removed here", koi8r_to_cp866, " cp1251_cp866",
     conversion_outcome::not_found, koi8r_to_cp866},
    {"blank only is not empty here", koi8r_to_cp866, " ", conversion_outcome::not_found,
     koi8r_to_cp866},
};

class Selection : public ::testing::TestWithParam<selection_case> {
  protected:
    void TearDown() override { active_table = nullptr; }
};

TEST_P(Selection, OutcomeAndTableInForce) {
    const selection_case& c = GetParam();
    active_table = c.before;
    EXPECT_EQ(select_conversion(c.parameter), c.outcome);
    EXPECT_EQ(active_table, c.after);
}

INSTANTIATE_TEST_SUITE_P(SelectConversion, Selection, ::testing::ValuesIn(selection_cases),
                         name_of_case());

struct command_case {
    const char* command;
    conversion_outcome outcome;
    const unsigned char* after; // starting from koi8r_to_cp866
};

void PrintTo(const command_case& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.command));
}

// The whole convert command as the loop handles it: its parameter trimmed, then
// the table chosen.
TEST_F(Conversion, ConvertCommandsSelectThroughTheTrimmedParameter) {
    const command_case cases[] = {
        {"convert ", conversion_outcome::disabled, nullptr},
        {"convert \t \r\n", conversion_outcome::disabled, nullptr},
        {"convert\tkoi8r_cp866", conversion_outcome::enabled, koi8r_to_cp866},
        {"convert    cp1251_cp866   ", conversion_outcome::enabled, cp1251_to_cp866},
        {"convert KOI8R_CP866", conversion_outcome::not_found, koi8r_to_cp866},
        {"convert koi8r", conversion_outcome::not_found, koi8r_to_cp866},
        {"convert cp1251_cp866 koi8r_cp866", conversion_outcome::not_found, koi8r_to_cp866},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        char buffer[64];
        strcpy(buffer, c.command);
        ASSERT_EQ(classify_command(buffer), command_kind::convert);
        active_table = koi8r_to_cp866;
        EXPECT_EQ(select_conversion(convert_parameter(buffer)), c.outcome);
        EXPECT_EQ(active_table, c.after);
    }
}

} // namespace
