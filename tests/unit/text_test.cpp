#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "case_name.h"
#include "client/startup_prompts.h"
#include "console/text.h"

namespace {

TEST(WhiteSpace, IsExactlyBytesNineToThirteenAndBlank) {
    // The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would never
    // end.
    for (int byte = 0; byte < 256; ++byte) {
        bool expected = byte == 32 || (byte >= 9 && byte <= 13);
        EXPECT_EQ(is_white_space(static_cast<unsigned char>(byte)), expected) << "byte " << byte;
    }
}

// The text sits behind a blank guard byte and is followed by canary bytes, so a
// trim that steps before the start (an all-blank text) or past the end shows.
struct guarded_text {
    static constexpr size_t capacity = 64;
    char storage[capacity];
    // Points into this object's own storage, so a copied guarded_text would still point at the
    // source's bytes. The guard, the text and its NUL must fit in the capacity, which leaves 62
    // bytes for the text.
    char* text = storage + 1;

    explicit guarded_text(const std::string& bytes) {
        memset(storage, 'Z', sizeof storage);
        storage[0] = ' ';
        memcpy(text, bytes.data(), bytes.size());
        text[bytes.size()] = '\0';
    }

    // The whole buffer as bytes: guard, text, its NUL and the canaries.
    std::string bytes() const { return std::string(storage, sizeof storage); }

    // What bytes() must be when the text now reads as `after`.
    static std::string expected(const std::string& after, size_t original_length) {
        guarded_text model(after);
        // Each stripped byte must become NUL, not just the first. For "a b \n" cut to "a b",
        // positions 3 to 5 are all NUL, the last being the original terminator.
        for (size_t i = after.size(); i <= original_length; ++i)
            model.text[i] = '\0';
        return model.bytes();
    }
};

struct trim_case {
    const char* name;
    std::string text;
    std::string stripped; // text after strip_trailing_spaces
    size_t skipped;       // bytes skip_leading_spaces steps over in the original text
};

void PrintTo(const trim_case& c, std::ostream* os) {
    *os << c.name << ": " << testing::PrintToString(c.text);
}

// Octal escapes stop after three digits, while "\xFFabc" would take the letters as further hex
// digits.
const trim_case trim_cases[] = {
    {"empty", "", "", 0},
    {"one blank", " ", "", 1},
    {"all six white bytes", " \t\n\v\f\r", "", 6},
    {"no white space", "koi8r_cp866", "koi8r_cp866", 0},
    {"blanks around a name", "  koi8r_cp866\t ", "  koi8r_cp866", 2},
    {"interior blanks kept", "a  \t b", "a  \t b", 0},
    {"interior and outer", "\t a b \n", "\t a b", 2},
    {"neighbours of white space", "\x08x\x0E\x1F!", "\x08x\x0E\x1F!", 0},
    {"high bytes at both ends", "\377abc\240", "\377abc\240", 0},
    {"high byte inside blanks", " \xFF ", " \xFF", 1},
    {"next line and no-break space", "\x85 \xA0 ", "\x85 \xA0", 0},
    {"single letter", "x", "x", 0},
};

class TrimCases : public ::testing::TestWithParam<trim_case> {};

TEST_P(TrimCases, SkipLeadingSpacesOnlyMovesThePointer) {
    const trim_case& c = GetParam();
    guarded_text buffer(c.text);
    const std::string before = buffer.bytes();
    // On char pointers EXPECT_EQ compares addresses, not the characters.
    EXPECT_EQ(skip_leading_spaces(buffer.text), buffer.text + c.skipped);
    EXPECT_EQ(buffer.bytes(), before);
}

TEST_P(TrimCases, StripTrailingSpacesOverwritesOnlyTheEnd) {
    const trim_case& c = GetParam();
    guarded_text buffer(c.text);
    strip_trailing_spaces(buffer.text);
    EXPECT_EQ(buffer.bytes(), guarded_text::expected(c.stripped, c.text.size()));
}

TEST_P(TrimCases, TrimSpacesStripsThenSkips) {
    const trim_case& c = GetParam();
    guarded_text buffer(c.text);
    char* trimmed = trim_spaces(buffer.text);
    // An all-blank text is stripped first, so the result is its first byte.
    size_t leading = c.stripped.empty() ? 0 : c.skipped;
    // With "  koi8r_cp866\t " the result starts 2 bytes in; with " " it stays at byte 0, although
    // skipping alone would step over 1.
    EXPECT_EQ(trimmed, buffer.text + leading);
    EXPECT_EQ(std::string(trimmed), c.stripped.substr(leading));
    EXPECT_EQ(buffer.bytes(), guarded_text::expected(c.stripped, c.text.size()));
}

INSTANTIATE_TEST_SUITE_P(Trim, TrimCases, ::testing::ValuesIn(trim_cases), name_of_case());

TEST(ScanPort, LeadingDecimalNumberSaturated) {
    struct port_case {
        const char* text;
        int port;
    };
    const port_case cases[] = {
        {"3306", 3306},
        {"", 0},
        {"mysql", 0},
        {"  3306", 3306},
        {"\t\n\v\f\r 3306", 3306},
        {"3306 ", 3306},
        {"33 06", 33},
        {"3306abc", 3306},
        {"+3306", 3306},
        {"-3306", -3306},
        {"+", 0},
        {"-", 0},
        {"- 5", 0},
        {"+-5", 0},
        {"0x10", 0},
        {"0010", 10},
        {"\2405", 0}, // a high byte is no blank to skip
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999999", INT_MAX},
        // 2^64 + 1: saturated, not wrapped round to 1.
        {"18446744073709551617", INT_MAX},
        {"4294967297", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"-99999999999999999999999999", INT_MIN},
        {"000000000000000000000000003306", 3306},
    };
    for (const port_case& c : cases)
        EXPECT_EQ(scan_port(c.text), c.port) << ::testing::PrintToString(std::string(c.text));
}

// A port answer names the port typed or is refused: the library would take
// any number past 65535 modulo 65536 and reach another port.
TEST(PortAnswer, OnlyPortsPass) {
    struct port_case {
        const char* text;
        bool passes;
    };
    const port_case cases[] = {
        {"", true},
        {"0", true},
        {"3306", true},
        {"65535", true},
        {"65536", false},
        {"65537", false},
        {"-1", false},
        {"-0", true},
        {"4294967297", false},
        {"18446744073709551617", false},
        {"mysql", true}, // no number: the library's default port
    };
    for (const port_case& c : cases)
        EXPECT_EQ(port_in_range(scan_port(c.text)), c.passes) << "'" << c.text << "'";
}

struct copy_case {
    size_t size;
    const char* source;
    bool fits;
    const char* stored;
};

void PrintTo(const copy_case& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.source)) << " into " << c.size << " bytes";
}

TEST(CopyBounded, FitsUpToSizeMinusOne) {
    const copy_case cases[] = {
        {8, "", true, ""},
        {8, "abc", true, "abc"},
        {8, "abcdefg", true, "abcdefg"},
        {8, "abcdefgh", false, "abcdefg"},
        {8, "abcdefghijklmnop", false, "abcdefg"},
        {1, "", true, ""},
        {1, "a", false, ""},
        {2, "a", true, "a"},
        {2, "ab", false, "a"},
    };
    for (const copy_case& c : cases) {
        char buffer[32];
        memset(buffer, 'Z', sizeof buffer);
        // The size includes the NUL: 8 bytes hold "abcdefg", while "abcdefgh" returns false and
        // leaves its first seven characters, still terminated.
        EXPECT_EQ(copy_bounded(buffer, c.size, c.source), c.fits) << testing::PrintToString(c);
        EXPECT_STREQ(buffer, c.stored) << testing::PrintToString(c);
        for (size_t i = c.size; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 'Z') << "wrote byte " << i << " of a buffer of " << c.size;
    }
}

} // namespace
