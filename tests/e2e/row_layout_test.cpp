// The row lines of a large result against a plain model of the layout (the
// harness's expected_listing): each value shown whole, zero bytes too (NULL
// as "(null)"), then padded to its column's width plus one space. The
// values run through every length from 0 to 40 bytes, with and without zero
// bytes at the start, middle and end, so that each way the client copies a
// cell is taken; enough rows repeat to cross the output buffer's boundaries at
// many places.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using cell = std::optional<std::string>; // none: SQL NULL

// A value of `length` bytes: letters, digits and KOI8-R Cyrillic letters.
std::string sample_value(size_t length, size_t seed) {
    static const std::string alphabet = "aZ9 \xC1\xD2\xE9\xFF\xC0x-";
    std::string value;
    for (size_t i = 0; i < length; ++i)
        value += alphabet[(i * 7 + seed) % alphabet.size()];
    return value;
}

std::vector<cell> sample_values() {
    std::vector<cell> values{std::nullopt};
    for (size_t length = 0; length <= 40; ++length) {
        std::string base = sample_value(length, length);
        values.push_back(base);
        std::vector<size_t> positions;
        for (size_t p : {size_t{0}, length / 2, length - 1})
            if (length > 0 && (positions.empty() || positions.back() != p)) positions.push_back(p);
        for (size_t p : positions) {
            std::string with_zero = base;
            with_zero[p] = '\0';
            values.push_back(with_zero);
        }
    }
    return values;
}

struct layout_case {
    const char* name;
    bool streaming;
    bool converted;
};

void PrintTo(const layout_case& c, std::ostream* os) {
    *os << c.name << (c.streaming ? ": streamed" : ": stored")
        << (c.converted ? ", through koi8r_cp866" : ", unconverted");
}

class RowLayout : public DatabaseTest, public testing::WithParamInterface<layout_case> {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        std::string rows;
        int k = 0;
        for (const cell& value : sample_values()) {
            if (k > 0) rows += ",";
            rows += '(';
            rows += std::to_string(k++) + "," + (value ? "x'" + hex(*value) + "'" : "NULL") + ")";
        }
        make_table(direct, db + ".v", "k INT PRIMARY KEY, v VARBINARY(64)", rows);
    }

    // Forty copies of every sample, under a short and a 20-byte column name: the
    // long name pads short streamed values by more than one block of spaces.
    std::string statement() const {
        return "select k, v, v as twenty_byte_column_ from " + db + ".v, " + db +
               ".seq_1_to_40 order by seq, k";
    }
};

TEST_P(RowLayout, MatchesTheModel) {
    const layout_case& c = GetParam();
    const expected_result want = expected_listing(direct, statement(), c.streaming, c.converted);
    ASSERT_GT(want.rows.size(), size_t{200000}) << "too few bytes to cross the output buffer";

    std::string commands = c.converted ? "convert koi8r_cp866\n" : "";
    if (c.streaming) commands += '_';
    commands += statement() + "\n";
    sqlcon_child child;
    EXPECT_EQ(run_sqlcon(child, login_answers() + commands), 0);
    close_child(child);
    EXPECT_TRUE(same_text(child.output, banner + "\n>" +
                                            (c.converted ? "conversions enabled\n\n>" : "") +
                                            want.whole() + "\n>"));
}

const layout_case layout_cases[] = {
    {"stored", false, false},
    {"streamed", true, false},
    {"stored converted", false, true},
    {"streamed converted", true, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, RowLayout, testing::ValuesIn(layout_cases),
                         [](const testing::TestParamInfo<layout_case>& param_info) {
                             std::string name = param_info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

} // namespace
