// Statement outcomes and the result display, compared byte for byte: the
// layout of stored and streamed results, long cells, a streamed result cut
// short by the server, and the outcomes of statements without a result set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Compares whole sessions of the client with text built piece by piece: banner, prompts, field
// descriptions, table and row count. SetUp makes the two-row table t that the display tests read,
// and run() feeds the commands to a fresh client and hands back what it printed. The field
// descriptions come from asking the same query over the direct connection, so the tests spell out
// the layout of the table itself. The last test drives its client by hand, because it must act
// while the client is paused.
class Results : public DatabaseTest {
  protected:
    // The table and the query both need the database name, so they come after the base SetUp, and
    // are left out if that failed.
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        make_names_table(direct, db);
        select_id_name = "select id, name from " + db + ".t order by id";
    }
    // Runs one session with the login answers and `commands`, ended by the end
    // of input; the output must be clean and the exit status 0.
    std::string run(const std::string& commands) {
        // A wrong exit status is noted without stopping, so the caller still compares the output.
        sqlcon_child child;
        EXPECT_EQ(run_sqlcon(child, login_answers() + commands), 0);
        close_child(child);
        return child.output;
    }
    std::string descriptions(const std::string& query, bool streaming) {
        return expected_descriptions(direct, query, streaming);
    }

    std::string select_id_name;
};

// A stored result is measured before it is shown: "alice" makes the name column 5 wide. NULL does
// not count towards the width, so "(null)", 6 characters, runs past it.
TEST_F(Results, DisplayOfTwoColumnsWithNull) {
    std::string output = run(select_id_name + "\n");
    EXPECT_EQ(output, banner + "\n>" + descriptions(select_id_name, false) +
                          "id name  \n"
                          "== ===== \n"
                          "1  alice \n"
                          "2  (null) \n"
                          "Loaded Rows: 2\n"
                          "\n>");
}

// With no rows to measure, the widths fall back to the names: 2 for id, 4 for name.
TEST_F(Results, ResultWithoutRowsShowsHeaderAndZeroCount) {
    const std::string query = "select id, name from " + db + ".t where id > 2";
    std::string output = run(query + "\n");
    EXPECT_EQ(output, banner + "\n>" + descriptions(query, false) +
                          "id name \n"
                          "== ==== \n"
                          "Loaded Rows: 0\n"
                          "\n>");
}

TEST_F(Results, StreamingTakesWidthsFromNames) {
    // 300 is wider than the name "id". A streamed row is printed before the later ones are known,
    // so the value overflows its column and shifts the rest of its line.
    test_sql(direct, "INSERT INTO " + db + ".t VALUES (300, 'bo')");
    std::string output = run("_" + select_id_name + "\n");
    EXPECT_EQ(output, banner + "\n>" + descriptions(select_id_name, true) +
                          "id name \n"
                          "== ==== \n"
                          "1  alice \n"
                          "2  (null) \n"
                          "300 bo   \n"
                          "Loaded Rows: 3\n"
                          "\n>");
}

TEST_F(Results, LongColumnNameSetsTheWidth) {
    const std::string query = "select id as a_long_name from " + db + ".t where id = 1";
    std::string output = run(query + "\n");
    EXPECT_EQ(output, banner + "\n>" + descriptions(query, false) +
                          "a_long_name \n"
                          "=========== \n"
                          "1           \n"
                          "Loaded Rows: 1\n"
                          "\n>");
}

TEST_F(Results, OutcomesWithoutResultSet) {
    struct outcome_case {
        std::string command;
        std::string expected;
    };
    // The order matters, as the cases work on one table. The values 1, 2, 3 become 11, 12, 13, so
    // the first delete of 11 finds a row and the second finds none and prints no count. The start
    // value 5000000000 does not fit in 32 bits. The failing statements, the empty one included,
    // must not end the session.
    const std::vector<outcome_case> cases = {
        {"create table " + db +
             ".o (id bigint auto_increment primary key, v int) auto_increment=5000000000",
         "Ok\n"},
        {"insert into " + db + ".o (v) values (1)",
         "Ok\nAffected Rows: 1\nInsert ID: 5000000000\n"},
        {"insert into " + db + ".o (v) values (2), (3)",
         "Records: 2  Duplicates: 0  Warnings: 0\n"},
        {"update " + db + ".o set v = v + 10", "Rows matched: 3  Changed: 3  Warnings: 0\n"},
        {"update " + db + ".o set v = v where v > 100",
         "Rows matched: 0  Changed: 0  Warnings: 0\n"},
        {"delete from " + db + ".o where v = 11", "Ok\nAffected Rows: 1\n"},
        {"delete from " + db + ".o where v = 11", "Ok\n"},
        {"do 1", "Ok\n"},
        {"select * from " + db + ".nosuch", error_report_for("select * from " + db + ".nosuch")},
        {"selec 1", error_report_for("selec 1")},
        {"", error_report_for("")},
    };
    std::string commands, expected = banner;
    for (const outcome_case& c : cases) {
        commands += c.command + "\n";
        expected += "\n>" + c.expected;
    }
    EXPECT_EQ(run(commands), expected + "\n>");
    // Three rows went in and one was deleted, which shows that the statements took effect and were
    // not just reported.
    EXPECT_EQ(test_sql_value(direct, "SELECT COUNT(*) FROM " + db + ".o"), "2");
}

TEST_F(Results, LongCellsShowInFullAndLargeSizesUnsigned) {
    test_sql(direct, "CREATE TABLE " + db + ".l (v LONGTEXT, b LONGBLOB)");
    // "Мир" in KOI8-R, 500 times: 1500 bytes, converted in pieces.
    test_sql(direct, "INSERT INTO " + db + ".l VALUES (REPEAT('ab', 800), REPEAT(x'EDC9D2', 500))");
    const std::string query = "select v, b from " + db + ".l";
    std::string output = run("convert koi8r_cp866\n" + query + "\n_" + query + "\n");
    std::string v, b_converted;
    for (int i = 0; i < 800; ++i)
        v += "ab";
    for (int i = 0; i < 500; ++i) {
        b_converted += "\x8C\xA8\xE0";
    }
    // The sizes of LONGTEXT and LONGBLOB, 4294967295, show unsigned.
    const std::string stored = descriptions(query, false);
    // The expected text comes from a helper too, so the number is checked literally before the two
    // are compared.
    ASSERT_NE(stored.find("size=4294967295.0"), std::string::npos) << stored;
    // Stored, v is padded to 1600 and b to 1500, with one space after each: "v" plus 1599 of
    // padding and the separator gives the 1600 spaces. Streamed, both columns are 1 wide and the
    // same cells overflow.
    EXPECT_EQ(output, banner + "\n>conversions enabled\n\n>" + stored + "v" +
                          std::string(1600, ' ') + "b" + std::string(1500, ' ') + "\n" +
                          std::string(1600, '=') + " " + std::string(1500, '=') + " \n" + v + " " +
                          b_converted + " \nLoaded Rows: 1\n\n>" + descriptions(query, true) +
                          "v b \n= = \n" + v + " " + b_converted + " \nLoaded Rows: 1\n\n>");
}

// A streamed result whose rows stop coming: the rows shown so far are counted,
// then the error is reported, and the connection goes on.
TEST_F(Results, StreamedResultInterruptedByTheServerShowsItsRowsThenTheError) {
    // A billion rows cannot be finished before the kill arrives.
    const std::string statement = "select seq from " + db + ".seq_1_to_1000000000";
    // Its fields, without streaming a billion rows past the direct connection.
    const std::string listing_head = descriptions(statement + " limit 0", true) + "seq \n=== \n";
    // The server's report for a statement interrupted by KILL QUERY.
    const std::string interrupted = error_report_for(direct, "kill query connection_id()");
    sqlcon_child child = spawn_sqlcon();
    send_input(child, login_answers() + "?_" + statement + "\nselect 1 as a\n");
    // Each pause is awaited before its key is sent, so the client is known to stand at that point.
    for (const std::string& pause : {begin_pause, query_pause}) {
        ASSERT_TRUE(read_until(child, pause)) << child.output;
        send_key(child, "k");
    }
    ASSERT_TRUE(read_until(child, header_pause)) << child.output;
    // The server is now held up by the paused client; interrupt the statement.
    std::string id = test_sql_value(
        direct, "SELECT id FROM information_schema.processlist WHERE info = '" + statement + "'");
    // An empty id would mean the statement is no longer running, and there would be nothing to
    // interrupt.
    ASSERT_NE(id, "");
    test_sql(direct, "KILL QUERY " + id);
    // The key goes after the kill, so the client starts reading rows from a statement already told
    // to stop.
    send_key(child, "k");
    close_input(child);
    EXPECT_TRUE(read_to_end(child, 20000));
    EXPECT_EQ(wait_exit(child), 0);

    const std::string head =
        banner + "\n>" + begin_pause + query_pause + listing_head + header_pause;
    // How many rows got through before the kill varies, so the count is read from the output,
    // searched for after the known head; 13 is the length of "Loaded Rows: ".
    size_t count_at = child.output.find("Loaded Rows: ", head.size());
    ASSERT_NE(count_at, std::string::npos) << child.output.substr(0, 2000);
    long long shown = atoll(child.output.c_str() + count_at + 13);
    EXPECT_GT(shown, 0);
    // Fewer than the full billion shows that the result was really cut short.
    EXPECT_LT(shown, 1000000000);
    std::string expected = head;
    for (long long row = 1; row <= shown; ++row) {
        std::string value = std::to_string(row);
        // The column is 3 wide, from "seq", plus a separator: 7 is followed by three spaces, 1234
        // by one.
        expected += value + std::string(value.size() < 3 ? 4 - value.size() : 1, ' ') + "\n";
    }
    expected += "Loaded Rows: " + std::to_string(shown) + "\n" + interrupted + "\n>" +
                expected_listing(direct, "select 1 as a", false).whole() + "\n>";
    EXPECT_TRUE(same_text(child.output, expected));
    close_child(child);
}

} // namespace
