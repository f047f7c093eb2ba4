// A cell in a pipe: its padding, its column's width, and what the output buffer
// writes for it with and without a conversion, wherever it meets the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

#include <mysql.h>

#include "case_name.h"
#include "memory_output.h"
#include "console/conversion.h"
#include "console/output.h"

namespace {

TEST(CellPadding, FillsToTheWidthPlusOneSpace) {
    struct padding_case {
        size_t width;
        size_t length;
        size_t spaces;
    };
    const padding_case cases[] = {
        {5, 3, 3}, {5, 4, 2}, {5, 5, 1}, {5, 6, 1}, {5, 1000, 1}, {0, 0, 1}, {1, 0, 2}, {2, 1, 2},
    };
    for (const padding_case& c : cases)
        EXPECT_EQ(cell_padding(c.width, c.length), c.spaces) << c.width << " " << c.length;
}

struct width_case {
    const char* name;
    unsigned long max_length;
    size_t width;
};

void PrintTo(const width_case& c, std::ostream* os) {
    *os << "name " << testing::PrintToString(std::string(c.name)) << ", longest value "
        << c.max_length;
}

TEST(ColumnWidth, LongerOfNameAndLongestValue) {
    // Lengths in bytes, not characters: the last name is three Cyrillic letters.
    const width_case cases[] = {
        {"id", 1, 2}, {"name", 5, 5}, {"abc", 3, 3},     {"streamed", 0, 8},
        {"", 0, 0},   {"", 7, 7},     {"x", 4000, 4000}, {"\xED\xC9\xD2", 1, 3},
    };
    for (const width_case& c : cases) {
        EXPECT_EQ(column_width(strlen(c.name), c.max_length), c.width) << testing::PrintToString(c);
    }
}

// Output goes to a memory file for the test and back to standard output after.
class CellOutput : public MemoryOutput {
  protected:
    void SetUp() override {
        MemoryOutput::SetUp();
        // Leave junk behind in the pending buffer, so that a cell which writes
        // out bytes it never filled shows them.
        output_repeat('#', output_capacity);
        written();
    }
};

// A cell as the row loop writes it: the value with its length (null: none).
void write_cell(const char* value, size_t width) {
    output_cell(value, value != nullptr ? strlen(value) : 0, width);
}

std::string spaces(size_t count) {
    return std::string(count, ' ');
}

std::string through(const unsigned char* table, const std::string& bytes) {
    std::string out = bytes;
    for (char& c : out)
        c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
}

struct cell_case {
    const char* name;
    std::optional<std::string> value; // none: SQL NULL
    size_t width;
    std::string expected;
};

void PrintTo(const cell_case& c, std::ostream* os) {
    *os << c.name << ": " << (c.value ? testing::PrintToString(*c.value) : "NULL")
        << " in a column of " << c.width;
}

const cell_case cell_cases[] = {
    {"shorter", "1", 2, "1  "},
    {"equal", "alice", 5, "alice "},
    {"longer", "abcdef", 3, "abcdef "},
    {"empty", "", 0, " "},
    {"empty in a column", "", 3, "    "},
    {"null", std::nullopt, 8, "(null)   "},
    {"null wider than the column", std::nullopt, 2, "(null) "},
    {"padding of 63", "x", 63, "x" + spaces(63)},
    {"padding of 64", "x", 64, "x" + spaces(64)},
    {"padding of 65", "x", 65, "x" + spaces(65)},
    {"wide column", "x", 300, "x" + spaces(300)},
    {"padding past the output buffer", "x", 70000, "x" + spaces(70000)},
    {"high bytes unconverted", "\xED\xC9\xD2", 5, "\xED\xC9\xD2   "},
};

class Cells : public CellOutput, public ::testing::WithParamInterface<cell_case> {};

TEST_P(Cells, ValueAndPadding) {
    const cell_case& c = GetParam();
    std::string value = c.value.value_or("");
    write_cell(c.value ? value.c_str() : nullptr, c.width);
    EXPECT_EQ(written(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(WriteCell, Cells, ::testing::ValuesIn(cell_cases), name_of_case());

// A cell that meets the end of the pending output: whatever is flushed first,
// the bytes come out whole and in order, with no stray padding.
TEST_F(CellOutput, CellsAtTheEndOfTheOutputBuffer) {
    for (const unsigned char* table :
         {static_cast<const unsigned char*>(nullptr), koi8r_to_cp866}) {
        for (size_t room = 0; room <= 80; ++room) {
            output_repeat('-', output_capacity - room);
            active_table = table;
            write_cell("\xED\xC9\xD2", 10);
            write_cell(nullptr, 2);
            active_table = nullptr;
            output_char('\n');
            std::string cyrillic = table ? "\x8C\xA8\xE0" : "\xED\xC9\xD2";
            std::string expected =
                std::string(output_capacity - room, '-') + cyrillic + spaces(8) + "(null) \n";
            EXPECT_TRUE(written() == expected) << "room " << room;
        }
    }
}

TEST_F(CellOutput, DisplayExampleRows) {
    MYSQL_FIELD fields[2]{};
    fields[0].name = const_cast<char*>("id");
    fields[0].name_length = 2;
    fields[0].max_length = 1;
    fields[1].name = const_cast<char*>("name");
    fields[1].name_length = 4;
    fields[1].max_length = 5;
    const char* rows[2][2] = {{"1", "alice"}, {"2", nullptr}};
    for (auto& row : rows) {
        for (int i = 0; i < 2; ++i)
            write_cell(row[i], column_width(fields[i].name_length, fields[i].max_length));
        output_char('\n');
    }
    EXPECT_EQ(written(), "1  alice \n2  (null) \n");
}

// A converted value keeps its length, so its padding is the same, and the
// library's bytes stay as they were, however the value meets the buffer.
TEST_F(CellOutput, ConversionKeepsPaddingAndLeavesTheValueAlone) {
    const std::string cyrillic = "\xED\xC9\xD2 \xB3\xA3"; // Мир Ёё in KOI8-R
    struct sized {
        size_t length;
        size_t width;
    };
    for (const unsigned char* table :
         {static_cast<const unsigned char*>(nullptr), koi8r_to_cp866, cp1251_to_cp866}) {
        for (sized s : {sized{6, 9}, sized{1023, 1023}, sized{1024, 1030}, sized{1025, 10},
                        sized{3000, 3001}, sized{70000, 5}}) {
            std::string value;
            while (value.size() < s.length)
                value += cyrillic;
            value.resize(s.length);
            const std::string original = value;

            active_table = table;
            write_cell(value.c_str(), s.width);
            active_table = nullptr;

            std::string shown = table ? through(table, original) : original;
            std::string expected = shown + spaces(cell_padding(s.width, s.length));
            std::string got = written();
            EXPECT_EQ(got.size(), expected.size()) << s.length;
            EXPECT_TRUE(got == expected) << "value of " << s.length << " bytes differs";
            EXPECT_TRUE(value == original) << "the value itself was converted";
        }
    }
}

} // namespace
