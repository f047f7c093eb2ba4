// Where the client is safer than a plain reading of its description: further
// results, end of input, lines that do not fit, zero bytes, a refused
// connection, large sizes and long cells, a failed fetch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

// Plays whole sqlcon sessions and compares their complete output byte for byte, while the separate
// connection `direct` prepares the tables and afterwards asks the server what really changed. Most
// tests hand the login answers and commands to run_sqlcon in one go; the two that stop at key
// pauses spawn the child themselves and alternate read_until with send_key. Many commands are
// deletes that would empty the table if they were cut or split, so an unchanged row count shows
// that nothing reached the server. close_child comes last, as it also checks standard error.
const char* const too_long = "command too long (more than 1023 bytes), not executed\n";
// An answer ends with its own line end and the prompt brings another one before its ">", so
// expected outputs are chained as "\n>" + answer + "\n>".
const char* const zero_byte = "command holds a zero byte, not executed\n";

// The row with id 5 is there for the lines ending in "where id = 5": a count of 3 means that
// nothing ran, 2 that the whole line ran, and 0 that it ran without its condition.
class ClientDepartures : public DatabaseTest {
  protected:
    // The override replaces the base set-up, so that is called explicitly, before `direct` and
    // `db` are used.
    void SetUp() override {
        DatabaseTest::SetUp();
        test_sql(direct, "CREATE TABLE " + db + ".t (id INT PRIMARY KEY)");
        test_sql(direct, "INSERT INTO " + db + ".t VALUES (1), (2), (5)");
    }
    // Gives the count as text, asked on `direct` and so independent of what the client printed.
    std::string rows_left() { return test_sql_value(direct, "SELECT COUNT(*) FROM " + db + ".t"); }
};

// Builds the display of a stored result with one row and one column that belongs to no table.
// `size` is passed without its ".0", and maxsize is the byte length of the value. For example,
// name "ab" and value "12345" give a column five wide: "ab", three spaces of padding and one
// separator.
std::string one_value_display(const std::string& name, const std::string& size,
                              const std::string& value) {
    // As long as the longer text, so that the substr calls below yield just the missing padding; a
    // start beyond the end would throw.
    std::string width(name.size() > value.size() ? name.size() : value.size(), ' ');
    std::string name_cell = name + width.substr(name.size()) + " ";
    std::string value_cell = value + width.substr(value.size()) + " ";
    return "FieldCount: 1\n   #0. " + name + " () - default=(null)  size=" + size +
           ".0  maxsize=" + std::to_string(value.size()) + "  flags=32897\n\n" + name_cell + "\n" +
           std::string(width.size(), '=') + " \n" + value_cell + "\nLoaded Rows: 1\n";
}

// Trailing spaces change the length of a statement but not its meaning. resize would also cut a
// longer text, so `length` must not be below the text's size.
std::string padded(std::string text, size_t length) {
    text.resize(length, ' ');
    return text;
}

// A CALL answers with each SELECT's result and then a final status. All of them must be read
// before the next statement, or the client library refuses it as out of sync; the plain selects in
// between show that the connection still works.
TEST_F(ClientDepartures, CallOfAProcedureThatSelectsTwiceKeepsTheConnectionUsable) {
    test_sql(direct, "CREATE PROCEDURE " + db + ".two() BEGIN SELECT 1 AS a; SELECT 2 AS b; END");
    // Delivers one good result before its error, so the error turns up only while further results
    // are being fetched.
    test_sql(direct, "CREATE PROCEDURE " + db +
                         ".fails() BEGIN SELECT 1 AS a; SELECT * FROM nosuch_table; END");
    sqlcon_child child;
    int status =
        run_sqlcon(child, login_answers() + "call " + db + ".two()\nselect 3 as c\n_call " + db +
                              ".two()\nselect 4 as d\ncall " + db + ".fails()\nselect 5 as e\n");
    EXPECT_EQ(status, 0);
    // Streamed rows are not known in advance, so maxsize is 0 here, where one_value_display would
    // give 1.
    const std::string streamed_a = "FieldCount: 1\n"
                                   "   #0. a () - default=(null)  size=1.0  maxsize=0  "
                                   "flags=32897\n\na \n= \n1 \nLoaded Rows: 1\n";
    const std::string streamed_b = "FieldCount: 1\n"
                                   "   #0. b () - default=(null)  size=1.0  maxsize=0  "
                                   "flags=32897\n\nb \n= \n2 \nLoaded Rows: 1\n";
    // The final status of a good call prints the single "Ok" after both results. The failing call
    // shows its first result, then the error and no "Ok", and the prompt returns.
    EXPECT_EQ(child.output, banner + "\n>" + one_value_display("a", "1", "1") +
                                one_value_display("b", "1", "2") + "Ok\n" + "\n>" +
                                one_value_display("c", "1", "3") + "\n>" + streamed_a + streamed_b +
                                "Ok\n" + "\n>" + one_value_display("d", "1", "4") + "\n>" +
                                one_value_display("a", "1", "1") + "Error #1146\nTable '" + db +
                                ".nosuch_table' doesn't exist\n" + "\n>" +
                                one_value_display("e", "1", "5") + "\n>");
    close_child(child);
}

TEST_F(ClientDepartures, EndOfInputEndsTheLoopWithoutRepeatingTheLastCommand) {
    // Both endings must give the same output: the insert runs once, and one more prompt appears
    // before the end of input is noticed.
    for (const char* line_end : {"\n", ""}) {
        SCOPED_TRACE(*line_end ? "with line end" : "without line end");
        // The key 7 left by the first pass would make the second insert fail. Emptying the table
        // also makes the expected count 1.
        test_sql(direct, "DELETE FROM " + db + ".t");
        sqlcon_child child;
        int status =
            run_sqlcon(child, login_answers() + "insert into " + db + ".t values (7)" + line_end);
        EXPECT_EQ(status, 0);
        // A repeated insert could not add a row, because 7 is the primary key, but it would print
        // a duplicate key error here.
        EXPECT_EQ(child.output, banner + "\n>Ok\nAffected Rows: 1\n\n>");
        EXPECT_EQ(rows_left(), "1");
        close_child(child);
    }
}

TEST_F(ClientDepartures, TypedLinesThatDoNotFitAreNeverSent) {
    const std::string delete_all = "delete from " + db + ".t";
    // Cut to its first 1023 bytes, it would delete every row.
    const std::string tail = "where id = 5";
    // Padding to 1488 bytes plus the 12 of the tail makes 1500, so the condition lies wholly
    // beyond byte 1023.
    const std::string long_delete = padded(delete_all, 1500 - tail.size()) + tail;
    ASSERT_EQ(long_delete.size(), 1500u);
    // The two sides of the limit: 1023 bytes still run, 1024 are the first to be refused.
    const std::string fits = padded("select 1 as a", 1023);
    const std::string one_too_many = padded(delete_all, 1024);
    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + long_delete + "\n" + fits + "\n" +
                                       one_too_many + "\nselect count(*) as n from " + db + ".t\n");
    EXPECT_EQ(status, 0);
    // Each refused line gives one message and one prompt. Were the remaining 477 bytes of the long
    // line taken as a command of their own, an extra answer and prompt would show up.
    EXPECT_EQ(child.output, banner + "\n>" + too_long + "\n>" + one_value_display("a", "1", "1") +
                                "\n>" + too_long + "\n>" + one_value_display("n", "21", "3") +
                                "\n>");
    EXPECT_EQ(rows_left(), "3");
    close_child(child);
}

// A zero byte ends a C string, so a client measuring the line that way would see a shorter command
// than the one typed.
TEST_F(ClientDepartures, LinesHoldingAZeroByteAreNeverSent) {
    const std::string delete_all = "delete from " + db + ".t";
    sqlcon_child child;
    // The zero byte stands in the middle, at the front and at the end. Read as a C string, the
    // first line would lose its condition, the second would be empty and the third would look like
    // a complete delete. The explicit length 1 is needed, since std::string("\0") is empty.
    int status = run_sqlcon(child, login_answers() + delete_all + std::string("\0", 1) +
                                       " where id = 5\n" + std::string("\0", 1) + delete_all +
                                       "\n" + delete_all + std::string("\0", 1) + "\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child.output,
              banner + "\n>" + zero_byte + "\n>" + zero_byte + "\n>" + zero_byte + "\n>");
    EXPECT_EQ(rows_left(), "3");
    close_child(child);
}

// Arguments run before standard input and are echoed after their prompt, which piped commands are
// not.
TEST_F(ClientDepartures, ArgumentsThatDoNotFitAreEchoedCutAndNeverRun) {
    const std::string delete_all = "delete from " + db + ".t";
    const std::string long_delete = padded(delete_all, 1200) + "where id = 5";
    const std::string fits = padded("select 1 as a", 1023);
    const std::string one_too_many = padded(delete_all, 1024);
    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + "select count(*) as n from " + db + ".t\n",
                            {long_delete, fits, one_too_many});
    EXPECT_EQ(status, 0);
    // The echo stops at 1023 bytes even though the command is refused, so the 1024-byte argument
    // loses one trailing space and the 1212-byte one its condition. The argument that fits is
    // echoed whole and runs.
    EXPECT_EQ(child.output, banner + "\n>" + long_delete.substr(0, 1023) + "\n" + too_long + "\n>" +
                                fits + "\n" + one_value_display("a", "1", "1") + "\n>" +
                                one_too_many.substr(0, 1023) + "\n" + too_long + "\n>" +
                                one_value_display("n", "21", "3") + "\n>");
    EXPECT_EQ(rows_left(), "3");
    close_child(child);
}

TEST_F(ClientDepartures, OverlongPasswordKeepsItsFirst63BytesAndItsTailIsNeverRun) {
    // At most 62 characters, however long the database name is.
    const std::string user = db.substr(0, 60) + "_u";
    // Exactly as long as the part that is kept, so the login succeeds only if the typed line is
    // cut after 63 bytes, neither earlier nor later.
    const std::string password(63, 'p');
    // Accounts belong to the server, not to the test database, so one left by an interrupted run
    // would make CREATE USER fail.
    test_sql(direct, "DROP USER IF EXISTS '" + user + "'@'%'");
    test_sql(direct, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
    test_sql(direct, "GRANT ALL ON " + db + ".* TO '" + user + "'@'%'");
    sqlcon_child child;
    // The delete follows the password on the same line. If the tail stayed in the input, it would
    // be read as the first command and empty the table.
    int status = run_sqlcon(child, std::string(test_host()) + "\n" + std::to_string(test_port()) +
                                       "\n" + user + "\n" + password + "delete from " + db +
                                       ".t\n" + "select count(*) as n from " + db + ".t\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child.output, banner + "\n>" + one_value_display("n", "21", "3") + "\n>");
    EXPECT_EQ(rows_left(), "3");
    // Removed by hand for the same reason; the EXPECT checks above do not return on failure, so
    // this line is still reached.
    test_sql(direct, "DROP USER '" + user + "'@'%'");
    close_child(child);
}

TEST_F(ClientDepartures, RefusedConnectionWaitsForAKeyAndExitsWithStatusOne) {
    const int port = refused_port();
    // The same connection is tried with the client library here, so the expected number and text
    // come from the library instead of being written out.
    MYSQL* attempt = mysql_init(nullptr);
    ASSERT_EQ(mysql_real_connect(attempt, test_host(), "root", "", nullptr,
                                 static_cast<unsigned>(port), nullptr, 0),
              nullptr);
    // Copied before mysql_close, because the error text belongs to the handle.
    const std::string report =
        "Error #" + std::to_string(mysql_errno(attempt)) + "\n" + mysql_error(attempt) + "\n";
    mysql_close(attempt);

    // One statement waits in the arguments and one on standard input; neither may run once the
    // connection is refused.
    sqlcon_child child = spawn_sqlcon({"create database " + db + "_arg", "help"});
    send_input(child, login_answers(port) + "create database " + db + "_stdin\n");
    const std::string expected =
        "Connect to: Server port: User: Password: " + report + "\nPress any key for exit...";
    ASSERT_TRUE(read_until(child, expected)) << child.output;
    // Standard input still holds an unread line at this point, so silence shows that the pause
    // does not take its key from there.
    EXPECT_TRUE(stays_quiet(child, 300)) << "did not wait for a key";
    send_key(child, " ");
    EXPECT_TRUE(read_to_end(child, 10000));
    EXPECT_EQ(wait_exit(child), 1);
    EXPECT_EQ(child.output, expected);
    EXPECT_EQ(child.errors, "");
    // The backslash makes the underscore literal, so the pattern asks for names that go on after
    // the test database's own name with an underscore, as both statements would have created.
    EXPECT_EQ(test_sql_value(direct, "SELECT COUNT(*) FROM information_schema.schemata WHERE "
                                     "schema_name LIKE '" +
                                         db + "\\_%'"),
              "0");
    close_child(child);
}

TEST_F(ClientDepartures, LongCellsShowInFullAndLargeSizesUnsigned) {
    test_sql(direct, "CREATE TABLE " + db + ".l (v LONGTEXT, b LONGBLOB)");
    // "Мир" in KOI8-R, 500 times: 1500 bytes, converted in pieces.
    test_sql(direct, "INSERT INTO " + db + ".l VALUES (REPEAT('ab', 800), REPEAT(x'EDC9D2', 500))");
    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + "convert koi8r_cp866\nselect v, b from " + db +
                                       ".l\n_select v, b from " + db + ".l\n");
    EXPECT_EQ(status, 0);
    std::string v, b_converted;
    for (int i = 0; i < 800; ++i)
        v += "ab";
    for (int i = 0; i < 500; ++i) {
        b_converted += "\x8C\xA8\xE0";
    }
    // 4294967295 is the largest unsigned 32-bit number and would print as -1 if taken as signed.
    auto descriptions = [](const std::string& v_max, const std::string& b_max) {
        return "FieldCount: 2\n"
               "   #0. v (l) - default=(null)  size=4294967295.0  maxsize=" +
               v_max +
               "  flags=16\n"
               "   #1. b (l) - default=(null)  size=4294967295.0  maxsize=" +
               b_max + "  flags=144\n\n";
    };
    // The stored display pads the headers to the longest cell: "v" and 1600 spaces are a width of
    // 1600 plus the separator. The streamed one has only the one-letter names to go by, so its
    // cells run past the header but are not cut.
    EXPECT_EQ(child.output, banner + "\n>conversions enabled\n\n>" + descriptions("1600", "1500") +
                                "v" + std::string(1600, ' ') + "b" + std::string(1500, ' ') + "\n" +
                                std::string(1600, '=') + " " + std::string(1500, '=') + " \n" + v +
                                " " + b_converted + " \nLoaded Rows: 1\n\n>" +
                                descriptions("0", "0") + "v b \n= = \n" + v + " " + b_converted +
                                " \nLoaded Rows: 1\n\n>");
    close_child(child);
}

// A streamed result whose rows stop coming: the rows shown so far are counted,
// then the error is reported, and the connection goes on.
TEST_F(ClientDepartures, FailedFetchWhileStreamingIsReported) {
    // The sequence table produces its billion rows on the fly, far more than the connection can
    // buffer, so the statement is still running when it is killed.
    const std::string statement = "select seq from " + db + ".seq_1_to_1000000000";
    sqlcon_child child = spawn_sqlcon();
    // "?" asks for the pauses and "_" for streaming. The next command can be sent now, because the
    // pauses take their keys from the terminal.
    send_input(child, login_answers() + "?_" + statement + "\nselect 1 as a\n");
    for (const char* pause :
         {"begin? Press any key for continue\n", "mysql_query ok... Press any key for loading\n"}) {
        ASSERT_TRUE(read_until(child, pause)) << child.output;
        send_key(child, "k");
    }
    const std::string header_pause = "header load ok... Press any key for loading data\n";
    // The kill has to wait for this pause: before it, the query itself might fail instead of a
    // later fetch.
    ASSERT_TRUE(read_until(child, header_pause)) << child.output;
    // The server is now held up by the paused client; interrupt the statement.
    std::string id = test_sql_value(
        direct, "SELECT id FROM information_schema.processlist WHERE info = '" + statement + "'");
    ASSERT_NE(id, "");
    // KILL QUERY ends the statement but keeps the connection, which the following select relies
    // on.
    test_sql(direct, "KILL QUERY " + id);
    send_key(child, "k");
    close_input(child);
    // Read before waiting, since a child blocked on a full pipe cannot exit.
    EXPECT_TRUE(read_to_end(child, 20000));
    EXPECT_EQ(wait_exit(child), 0);

    const std::string head = banner + "\n>" +
                             "begin? Press any key for continue\n"
                             "mysql_query ok... Press any key for loading\n"
                             "FieldCount: 1\n"
                             "   #0. seq (seq_1_to_1000000000) - default=(null)  size=20.0  "
                             "maxsize=0  flags=53283\n"
                             "\n"
                             "seq \n"
                             "=== \n" +
                             header_pause;
    size_t count_at = child.output.find("Loaded Rows: ", head.size());
    ASSERT_NE(count_at, std::string::npos) << child.output.substr(0, 2000);
    // 13 is the length of "Loaded Rows: ". How many rows got through before the kill depends on
    // buffering, so the count is taken from the output and the expected text is rebuilt from it.
    long long shown = atoll(child.output.c_str() + count_at + 13);
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 1000000000);
    std::string expected = head;
    for (long long row = 1; row <= shown; ++row) {
        std::string value = std::to_string(row);
        // The column is three wide, from "seq", plus a separator: 7 gets three spaces, 42 two, and
        // 123 or longer just one.
        expected += value + std::string(value.size() < 3 ? 4 - value.size() : 1, ' ') + "\n";
    }
    expected += "Loaded Rows: " + std::to_string(shown) +
                "\nError #1317\nQuery execution was interrupted\n\n>" +
                one_value_display("a", "1", "1") + "\n>";
    size_t differ = 0;
    while (differ < child.output.size() && differ < expected.size() &&
           child.output[differ] == expected[differ])
        ++differ;
    // Compared whole, reported near the first difference: the output is large.
    EXPECT_TRUE(child.output == expected)
        << "first difference at byte " << differ << ":\n"
        << child.output.substr(differ > 100 ? differ - 100 : 0, 200) << "\nexpected:\n"
        << expected.substr(differ > 100 ? differ - 100 : 0, 200);
    close_child(child);
}

} // namespace
