#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "case_name.h"
#include "console/text.h"

namespace {

TEST(WhiteSpace, IsExactlyBytesNineToThirteenAndBlank) {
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
    *os << c.name;
}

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
    EXPECT_EQ(trimmed, buffer.text + leading);
    EXPECT_EQ(std::string(trimmed), c.stripped.substr(leading));
    EXPECT_EQ(buffer.bytes(), guarded_text::expected(c.stripped, c.text.size()));
}

INSTANTIATE_TEST_SUITE_P(Trim, TrimCases, ::testing::ValuesIn(trim_cases), name_of_case());

} // namespace
