// The row lines of a large result against a plain model of the layout: each
// value shown up to its first zero byte (NULL as "(null)"), then padded to its
// column's width plus one space. The values run through every length from 0 to
// 40 bytes, with and without zero bytes at the start, middle and end, so that
// each way the client copies a cell is taken; enough rows repeat to cross the
// output buffer's boundaries at many places.
#include <gtest/gtest.h>

#include <iconv.h>
#include <mysql.h>

#include <algorithm>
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

std::string hex_literal(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "x'";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "'";
}

std::string padded(const std::string& text, size_t width) {
    return text + std::string(width > text.size() ? width - text.size() + 1 : 1, ' ');
}

// The header, separator and row lines and the row count that the statement's
// result must show, from a direct connection fetching it the same way.
std::string expected_display(MYSQL* direct, const std::string& statement, bool streaming,
                             bool converted) {
    EXPECT_EQ(mysql_real_query(direct, statement.data(), statement.size()), 0)
        << mysql_error(direct);
    MYSQL_RES* result = streaming ? mysql_use_result(direct) : mysql_store_result(direct);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    const unsigned int count = mysql_num_fields(result);
    std::vector<size_t> widths;
    std::string header, separator, rows;
    MYSQL_FIELD* fields = mysql_fetch_fields(result);
    for (unsigned int i = 0; i < count; ++i) {
        std::string name = fields[i].name;
        // Widths come from max_length, which a streamed result only has at its end.
        widths.push_back(streaming ? name.size()
                                   : std::max<size_t>(name.size(), fields[i].max_length));
        header += padded(name, widths[i]);
        separator += std::string(widths[i], '=') + " ";
    }
    size_t row_count = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        ++row_count;
        for (unsigned int i = 0; i < count; ++i) {
            std::string text = row[i] != nullptr ? std::string(row[i]) : "(null)";
            if (converted && row[i] != nullptr) text = koi8r_to_cp866_reference(text);
            rows += padded(text, widths[i]);
        }
        rows += "\n";
    }
    mysql_free_result(result);
    return header + "\n" + separator + "\n" + rows + "Loaded Rows: " + std::to_string(row_count) +
           "\n\n>";
}

struct layout_case {
    const char* name;
    bool streaming;
    bool converted;
};

class RowLayout : public testing::TestWithParam<layout_case> {
  protected:
    void SetUp() override {
        db = fresh_test_database();
        MYSQL* direct = test_connect();
        test_sql(direct, "CREATE TABLE " + db + ".v (k INT PRIMARY KEY, v VARBINARY(64))");
        std::string insert = "INSERT INTO " + db + ".v VALUES ";
        int k = 0;
        for (const cell& value : sample_values()) {
            if (k > 0) insert += ",";
            insert += '(';
            insert += std::to_string(k++) + "," + (value ? hex_literal(*value) : "NULL") + ")";
        }
        test_sql(direct, insert);
        mysql_close(direct);
    }
    void TearDown() override { drop_test_database(); }

    // Forty copies of every sample, under a short and a 20-byte column name: the
    // long name pads short streamed values by more than one block of spaces.
    std::string statement() const {
        return "select k, v, v as twenty_byte_column_ from " + db + ".v, " + db +
               ".seq_1_to_40 order by seq, k";
    }

    std::string db;
};

TEST_P(RowLayout, MatchesTheModel) {
    const layout_case& c = GetParam();
    MYSQL* direct = test_connect();
    const std::string want = expected_display(direct, statement(), c.streaming, c.converted);
    mysql_close(direct);
    ASSERT_GT(want.size(), size_t{200000}) << "too few bytes to cross the output buffer";

    std::string commands = c.converted ? "convert koi8r_cp866\n" : "";
    if (c.streaming) commands += '_';
    commands += statement() + "\n";
    sqlcon_child child;
    EXPECT_EQ(run_sqlcon(child, login_answers() + commands), 0);
    close_child(child);
    const std::string& got = child.output;
    ASSERT_GE(got.size(), want.size());
    const std::string tail = got.substr(got.size() - want.size());
    EXPECT_TRUE(same_text(tail, want));
}

const layout_case layout_cases[] = {
    {"stored", false, false},
    {"streamed", true, false},
    {"stored converted", false, true},
    {"streamed converted", true, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, RowLayout, testing::ValuesIn(layout_cases),
                         [](const testing::TestParamInfo<layout_case>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

} // namespace
