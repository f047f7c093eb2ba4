/*
 * Feeds byte strings through a pipe to read_line_from and compares the lines it delivers with an
 * expected list. A table of cases, partly written out and partly generated around the buffer size,
 * gives one parameterised test its input, buffer size and result. For each case the test opens the
 * pipe as a stream, reads until the input is reported as ended, then reads twice more to see that
 * it stays ended. While the lines are read, marker bytes behind the buffer show a write past the
 * given size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>
#ifdef _WIN32
#include <fcntl.h>
#endif

#include "case_name.h"
#include "console/line_input.h"

namespace {

// What standard input looks like when redirected: the bytes come through a pipe
// whose writing end is closed, read through a buffered stream.
FILE* piped(const std::string& bytes) {
    int ends[2];
#ifdef _WIN32
    // Binary, and large enough for every case: Windows' pipes hold no more.
    if (_pipe(ends, 1 << 20, _O_BINARY) != 0) return nullptr;
#else
    if (pipe(ends) != 0) return nullptr;
#endif
    // write() may take fewer bytes than asked, hence the loop. Nothing reads until it is done, so
    // an input larger than the pipe's capacity would block here for good.
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n =
            write(ends[1], bytes.data() + done, static_cast<unsigned int>(bytes.size() - done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Without this close the reader would wait for more bytes instead of seeing the end of the
    // input.
    close(ends[1]);
    return fdopen(ends[0], "rb");
}

struct line {
    std::string text;
    bool too_long = false;
    bool had_zero = false;
};

bool operator==(const line& a, const line& b) {
    return a.text == b.text && a.too_long == b.too_long && a.had_zero == b.had_zero;
}

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the type.
void PrintTo(const line& l, std::ostream* os) {
    *os << "{" << ::testing::PrintToString(l.text) << " (" << l.text.size() << " bytes)"
        << (l.too_long ? " too_long" : "") << (l.had_zero ? " had_zero" : "") << "}";
}

struct line_case {
    std::string name;
    std::string input;
    // Counts the terminating zero: size 64 keeps 63 bytes of text.
    size_t size;
    std::vector<line> lines; // everything delivered before the input ends
};

void PrintTo(const line_case& c, std::ostream* os) {
    *os << c.name << ": " << testing::PrintToString(c.input) << " into " << c.size << " bytes";
}

// Bytes that tell their position, so a cut in the wrong place shows.
std::string pattern(size_t length, char first = 'a') {
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += static_cast<char>(static_cast<size_t>(first) + i % 26);
    return s;
}

std::vector<line_case> line_cases() {
    // Inputs with a zero byte give their length, since a plain literal would stop at it. In the
    // long-line case 72 bytes exceed the 63 that fit, so too_long is set although the text is just
    // "a". With size 1 there is room for the terminator alone: an empty line fits, a single byte
    // is already too long.
    std::vector<line_case> cases = {
        {"empty input", "", 1024, {}},
        {"one line", "abc\n", 1024, {{"abc"}}},
        {"last line without line end", "abc\ndef", 1024, {{"abc"}, {"def"}}},
        {"empty lines", "\n\n x \n", 1024, {{""}, {""}, {" x "}}},
        {"blanks and tabs kept", "\tquit \n", 1024, {{"\tquit "}}},
        {"high bytes kept", "\xED\xC9\xD2\xFF\n", 1024, {{"\xED\xC9\xD2\xFF"}}},
        {"CR LF reads like LF", "ab\r\ncd\n", 1024, {{"ab"}, {"cd"}}},
        {"CR dropped anywhere", "\ra\rb\r\r\n\rc\r", 1024, {{"ab"}, {"c"}}},
        {"CR LF alone is an empty line", "\r\n", 1024, {{""}}},
        {"CR alone at the end is no line", "ab\n\r\r", 1024, {{"ab"}}},
        {"byte 26 after a line", "ab\n\032cd\n", 1024, {{"ab"}}},
        {"byte 26 inside a line", "ab\032cd\nef\n", 1024, {{"ab"}}},
        {"byte 26 first", "\032abc\n", 1024, {}},
        {"byte 26 after CR", "ab\r\032\n", 1024, {{"ab"}}},
        {"zero byte ends the text",
         std::string("ab\0cd\nef\n", 9),
         1024,
         {{"ab", false, true}, {"ef"}}},
        {"zero byte first", std::string("\0abc\n", 5), 1024, {{"", false, true}}},
        {"zero byte in last line", std::string("x\0y", 3), 1024, {{"x", false, true}}},
        {"zero byte in a long line",
         std::string("a\0", 2) + pattern(70) + "\nok\n",
         64,
         {{"a", true, true}, {"ok"}}},
        {"size 1 keeps nothing", "a\n\nb", 1, {{"", true}, {""}, {"", true}}},
    };
    struct boundary {
        size_t size;
        size_t length;
    };
    for (boundary b :
         {boundary{64, 62}, boundary{64, 63}, boundary{64, 64}, boundary{64, 100},
          boundary{1024, 1022}, boundary{1024, 1023}, boundary{1024, 1024}, boundary{1024, 1500}}) {
        // The tail past size - 1 bytes is in capitals: it must never surface.
        std::string text = pattern(std::min(b.length, b.size - 1));
        // For length 100 in size 64 the text is 63 small letters and 37 capitals; the 63 are kept
        // and too_long is set. Length 63 fits exactly, as 63 > 63 is false.
        if (b.length > text.size()) text += pattern(b.length - text.size(), 'A');
        bool too_long = b.length > b.size - 1;
        line kept{text.substr(0, b.size - 1), too_long};
        std::string label = std::to_string(b.length) + " bytes in size " + std::to_string(b.size);
        cases.push_back({label + " then a line", text + "\nnext\n", b.size, {kept, {"next"}}});
        cases.push_back({label + " with CR LF", text + "\r\nnext\r\n", b.size, {kept, {"next"}}});
        cases.push_back({label + " without line end", text, b.size, {kept}});
    }
    // Carriage returns take no room: 63 bytes of text with CRs among them fit size 64.
    std::string spread = pattern(63);
    // Inserting from the back, at 60, 40 and 20, keeps the earlier positions valid; the input then
    // has 66 bytes before its line end.
    for (size_t at = 60; at > 0; at -= 20)
        spread.insert(at, "\r");
    cases.push_back(
        {"63 bytes and CRs in size 64", spread + "\r\nnext\n", 64, {{pattern(63)}, {"next"}}});
    return cases;
}

class LineReader : public ::testing::TestWithParam<line_case> {};

TEST_P(LineReader, DeliversTheLinesThenEndsForGood) {
    const line_case& c = GetParam();
    FILE* in = piped(c.input);
    ASSERT_NE(in, nullptr);
    constexpr size_t canary_size = 16;
    std::vector<char> buffer(c.size + canary_size);
    const std::string canary(canary_size, 'Q');

    std::vector<line> got;
    // The table's cases deliver at most three lines, so ten reads suffice, and a reader that never
    // reports the end fails the comparison instead of hanging.
    for (int reads = 0; reads < 10; ++reads) {
        std::fill(buffer.begin(), buffer.end(), 'Q');
        line_read r = read_line_from(in, buffer.data(), c.size);
        ASSERT_EQ(std::string(buffer.data() + c.size, canary_size), canary)
            << "wrote past the buffer";
        if (r.ended) {
            EXPECT_STREQ(buffer.data(), "");
            EXPECT_FALSE(r.too_long);
            EXPECT_FALSE(r.had_zero);
            break;
        }
        // The buffer is taken as a C string, so the text stops at the first zero.
        got.push_back({buffer.data(), r.too_long, r.had_zero});
    }
    EXPECT_EQ(got, c.lines);

    // Once ended, the input stays ended, also after a byte 26 with bytes behind it.
    for (int again = 0; again < 2; ++again) {
        std::fill(buffer.begin(), buffer.end(), 'Q');
        line_read r = read_line_from(in, buffer.data(), c.size);
        EXPECT_TRUE(r.ended);
        EXPECT_STREQ(buffer.data(), "");
    }
    fclose(in);
}

INSTANTIATE_TEST_SUITE_P(LineInput, LineReader, ::testing::ValuesIn(line_cases()), name_of_case());

} // namespace
