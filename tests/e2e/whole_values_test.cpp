// Values holding zero bytes reach a pipe whole, byte for byte, and are padded
// by their real length, stored and streamed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "harness.h"

namespace {

struct whole_case {
    const char* name;
    bool streaming;
};

void PrintTo(const whole_case& c, std::ostream* os) {
    *os << c.name;
}

class WholeValues : public DatabaseTest, public testing::WithParamInterface<whole_case> {};

TEST_P(WholeValues, LongblobWithZeroBytesComesOutWhole) {
    const bool streaming = GetParam().streaming;
    // A mebibyte of random bytes, one in eight a zero, starting and ending with one.
    std::string big(1u << 20, '\0');
    std::mt19937 random(97);
    for (size_t i = 1; i + 1 < big.size(); ++i)
        big[i] = random() % 8 == 0 ? '\0' : static_cast<char>(random());
    const std::string small("a\0b", 3);
    test_sql(direct, "create table " + db + ".blobs (k int primary key, v longblob)");
    test_sql(direct, "insert into " + db + ".blobs values (1, x'" + hex(big) + "'), (2, x'" +
                         hex(small) + "'), (3, x'00')");
    const std::string query = "select v from " + db + ".blobs order by k";
    const std::string descriptions = expected_descriptions(direct, query, streaming);

    // Stored: the column is as wide as the longest value in bytes; streamed:
    // as its name, each value followed by one space.
    const size_t width = streaming ? 1 : big.size();
    auto cell = [&](const std::string& value) { return padded_cell(value, width); };
    const std::string expected = descriptions + cell("v") + "\n" + std::string(width, '=') + " \n" +
                                 cell(big) + "\n" + cell(small) + "\n" +
                                 cell(std::string(1, '\0')) + "\nLoaded Rows: 3\n\n>";

    sqlcon_child child;
    EXPECT_EQ(run_sqlcon(child, login_answers() + (streaming ? "_" : "") + query + "\n"), 0);
    close_child(child);
    EXPECT_EQ(child.errors, "");
    ASSERT_TRUE(child.output.size() >= banner.size() + expected.size());
    EXPECT_TRUE(same_text(child.output, banner + "\n>" + expected));
}

const whole_case whole_cases[] = {{"stored", false}, {"streamed", true}};

INSTANTIATE_TEST_SUITE_P(Modes, WholeValues, testing::ValuesIn(whole_cases),
                         [](const testing::TestParamInfo<whole_case>& param_info) {
                             return std::string(param_info.param.name);
                         });

} // namespace
