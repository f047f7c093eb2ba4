// A statement that gives more than one result (a procedure that selects twice):
// every result is shown, stored or streamed, the final status ends it, and the
// connection takes the next statement, also when a later result fails.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace {

using MultiResults = DatabaseTest;

TEST_F(MultiResults, CallOfAProcedureThatSelectsTwiceKeepsTheConnectionUsable) {
    test_sql(direct, "CREATE PROCEDURE " + db + ".two() BEGIN SELECT 1 AS a; SELECT 2 AS b; END");
    test_sql(direct, "CREATE PROCEDURE " + db +
                         ".fails() BEGIN SELECT 1 AS a; SELECT * FROM nosuch_table; END");
    auto stored = [&](const std::string& query) {
        return expected_listing(direct, query, false).whole();
    };
    auto streamed = [&](const std::string& query) {
        return expected_listing(direct, query, true).whole();
    };
    const std::string missing = error_report_for(direct, "select * from " + db + ".nosuch_table");

    sqlcon_child child;
    int status =
        run_sqlcon(child, login_answers() + "call " + db + ".two()\nselect 3 as c\n_call " + db +
                              ".two()\nselect 4 as d\ncall " + db + ".fails()\nselect 5 as e\n");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(same_text(child.output,
                          banner + "\n>" + stored("select 1 as a") + stored("select 2 as b") +
                              "Ok\n" + "\n>" + stored("select 3 as c") + "\n>" +
                              streamed("select 1 as a") + streamed("select 2 as b") + "Ok\n" +
                              "\n>" + stored("select 4 as d") + "\n>" + stored("select 1 as a") +
                              missing + "\n>" + stored("select 5 as e") + "\n>"));
    close_child(child);
}

} // namespace
