// Started with standard input, output or error closed (as under some daemons
// and cron set-ups), the client runs as if each closed one were /dev/null: a
// closed input is an empty one, a closed output discards, and the server
// connection never takes the place of one of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {

struct closed_case {
    const char* name;
    std::vector<int> closed; // of 0, 1 and 2
};

void PrintTo(const closed_case& c, std::ostream* os) {
    *os << c.name;
}

// The answers come from an option file in MYSQL_HOME, so that empty answers,
// or none at all, connect to the test server.
class ClosedDescriptors : public DatabaseTest, public testing::WithParamInterface<closed_case> {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        make_table(direct, db + ".t", "id INT");
        option_dir = option_file_folder("[mysql]\nhost=" + std::string(test_host()) +
                                        "\nport=" + std::to_string(test_port()) + "\nuser=root\n");
    }
    void TearDown() override {
        if (!option_dir.empty()) remove_tree(option_dir);
        DatabaseTest::TearDown();
    }
    bool is_closed(int fd) const {
        for (int closed : GetParam().closed)
            if (closed == fd) return true;
        return false;
    }

    std::string option_dir;
};

// One statement as an argument, one from standard input when there is one,
// and a pause between them: while it waits for its key, the descriptors the
// client was started without are open on /dev/null.
TEST_P(ClosedDescriptors, RunAsIfOnDevNull) {
    const std::string insert_one = "insert into " + db + ".t values (1)";
    const std::string insert_two = "insert into " + db + ".t values (2)";
    const expected_result select_one = expected_listing(direct, "select 1 as a", false);

    spawn_options options;
    options.args = {insert_one, "?select 1 as a"};
    options.closed_fds = GetParam().closed;
    options.env = {"MYSQL_HOME=" + option_dir};
    sqlcon_child child = spawn_sqlcon(options);
    // Four empty answers: the option file gives host, port and user.
    if (!is_closed(0)) send_input(child, "\n\n\n\n" + insert_two + "\n");
    ASSERT_TRUE(wait_local_flags(child, ICANON | ECHO, false)) << "no pause; " << child.output;
    for (int fd = 0; fd <= 2; ++fd) {
        SCOPED_TRACE("descriptor " + std::to_string(fd));
        if (is_closed(fd)) {
            EXPECT_EQ(descriptor_target(child, fd), "/dev/null");
        }
    }
    send_key(child, "kkk"); // one key for each of the three pauses
    close_input(child);
    // A closed input ends the run as the end of input does, at the next read.
    EXPECT_TRUE(read_to_end(child, 10000)) << child.output;
    EXPECT_EQ(wait_exit(child, 10000), 0);

    std::string expected;
    if (!is_closed(1)) {
        expected = banner + "\n>" + insert_one + "\nOk\nAffected Rows: 1\n\n>?select 1 as a\n" +
                   begin_pause + query_pause + select_one.head + header_pause + select_one.rows +
                   "\n>";
        if (!is_closed(0)) expected += "Ok\nAffected Rows: 1\n\n>";
    }
    EXPECT_EQ(child.output, expected);
    close_child(child);
    EXPECT_EQ(test_sql_value(direct, "SELECT GROUP_CONCAT(id ORDER BY id) FROM " + db + ".t"),
              is_closed(0) ? "1" : "1,2");
}

INSTANTIATE_TEST_SUITE_P(AtStart, ClosedDescriptors,
                         testing::Values(closed_case{"Input", {0}}, closed_case{"Output", {1}},
                                         closed_case{"Error", {2}},
                                         closed_case{"InputAndOutput", {0, 1}},
                                         closed_case{"AllThree", {0, 1, 2}}),
                         [](const testing::TestParamInfo<closed_case>& param_info) {
                             return param_info.param.name;
                         });

} // namespace
