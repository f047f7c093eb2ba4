// Which bytes the Windows console shows as they are: the table of a code page
// of one byte a character, made from the system's own mapping and character
// types, for the code pages a console is set to.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../unit/case_name.h"
#include "platform/terminal_windows.h"

namespace {

struct code_page_case {
    const char* name;
    unsigned code_page;
    std::set<int> not_printable; // of 0x80 to 0xFF
};

void PrintTo(const code_page_case& c, std::ostream* os) {
    *os << c.name << " (" << c.code_page << ")";
}

std::set<int> range(int first, int last) {
    std::set<int> bytes;
    for (int byte = first; byte <= last; ++byte)
        bytes.insert(byte);
    return bytes;
}

const code_page_case code_page_cases[] = {
    // Every byte of the Cyrillic console's code page is a character: the 64
    // letters, Ё and ё, the box drawing and the signs after them.
    {"cp866", 866, {}},
    {"cp437", 437, {}},
    {"koi8r", 20866, {}},
    // Windows-1251 has no character at 0x98, Windows-1252 none at five bytes:
    // the system maps them to C1 controls. The soft hyphen (0xAD) is a format
    // character, which the system types as a control: no console draws it
    // for sure.
    {"cp1251", 1251, {0x98, 0xAD}},
    {"cp1252", 1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D, 0xAD}},
    // Windows-1256's joiners and direction marks take no column and can turn
    // the text around them.
    {"cp1256", 1256, {0x9D, 0x9E, 0xAD, 0xFD, 0xFE}},
    // ISO-8859-1's 0x80 to 0x9F are the C1 controls.
    {"latin1", 28591,
     [] {
         std::set<int> bytes = range(0x80, 0x9F);
         bytes.insert(0xAD);
         return bytes;
     }()},
};

class CodePageTable : public ::testing::TestWithParam<code_page_case> {};

TEST_P(CodePageTable, ControlsAndUnmappedBytesAreNotPrintable) {
    const code_page_case& c = GetParam();
    bool printable[128];
    ASSERT_TRUE(code_page_high_bytes_printable(c.code_page, printable));
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        EXPECT_EQ(printable[byte - 0x80], c.not_printable.count(byte) == 0)
            << std::hex << "byte 0x" << byte;
}

INSTANTIATE_TEST_SUITE_P(Console, CodePageTable, ::testing::ValuesIn(code_page_cases),
                         name_of_case());

// A code page whose characters may take more than one byte cannot be judged
// a byte at a time; one the system does not know has no table.
TEST(CodePageTable, NoTableForMultiByteOrUnknownCodePages) {
    for (unsigned code_page : {65001u, 932u, 936u, 949u, 950u, 54936u, 0u, 12345u}) {
        bool printable[128];
        printable[0] = true;
        EXPECT_FALSE(code_page_high_bytes_printable(code_page, printable)) << code_page;
    }
}

} // namespace
