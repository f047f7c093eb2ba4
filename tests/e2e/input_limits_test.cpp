// Lines and arguments that do not fit the command buffer, lines holding a zero
// byte, an overlong answer, and the end of input: nothing cut or partial is
// ever sent, and the end of input ends the run like "quit".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

const char* const too_long = "command too long (more than 1023 bytes), not executed\n";
const char* const zero_byte = "command holds a zero byte, not executed\n";

class InputLimits : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        make_table(direct, db + ".t", "id INT PRIMARY KEY", "(1), (2), (5)");
        select_a = expected_listing(direct, "select 1 as a", false).whole();
        // The rows are not deleted: what a statement that counts them shows.
        count_n = expected_listing(direct, "select count(*) as n from " + db + ".t", false).whole();
    }
    std::string rows_left() { return test_sql_value(direct, "SELECT COUNT(*) FROM " + db + ".t"); }

    std::string select_a, count_n;
};

std::string padded(std::string text, size_t length) {
    text.resize(length, ' ');
    return text;
}

TEST_F(InputLimits, EndOfInputEndsTheLoopWithoutRepeatingTheLastCommand) {
    for (const char* line_end : {"\n", ""}) {
        SCOPED_TRACE(*line_end ? "with line end" : "without line end");
        test_sql(direct, "DELETE FROM " + db + ".t");
        sqlcon_child child;
        int status =
            run_sqlcon(child, login_answers() + "insert into " + db + ".t values (7)" + line_end);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(child.output, banner + "\n>Ok\nAffected Rows: 1\n\n>");
        EXPECT_EQ(rows_left(), "1");
        close_child(child);
    }
}

TEST_F(InputLimits, TypedLinesThatDoNotFitAreNeverSent) {
    const std::string delete_all = "delete from " + db + ".t";
    // Cut to its first 1023 bytes, it would delete every row.
    const std::string tail = "where id = 5";
    const std::string long_delete = padded(delete_all, 1500 - tail.size()) + tail;
    ASSERT_EQ(long_delete.size(), 1500u);
    const std::string fits = padded("select 1 as a", 1023);
    const std::string one_too_many = padded(delete_all, 1024);
    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + long_delete + "\n" + fits + "\n" +
                                       one_too_many + "\nselect count(*) as n from " + db + ".t\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child.output, banner + "\n>" + too_long + "\n>" + select_a + "\n>" + too_long +
                                "\n>" + count_n + "\n>");
    EXPECT_EQ(rows_left(), "3");
    close_child(child);
}

TEST_F(InputLimits, LinesHoldingAZeroByteAreNeverSent) {
    const std::string delete_all = "delete from " + db + ".t";
    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + delete_all + std::string("\0", 1) +
                                       " where id = 5\n" + std::string("\0", 1) + delete_all +
                                       "\n" + delete_all + std::string("\0", 1) + "\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child.output,
              banner + "\n>" + zero_byte + "\n>" + zero_byte + "\n>" + zero_byte + "\n>");
    EXPECT_EQ(rows_left(), "3");
    close_child(child);
}

TEST_F(InputLimits, ArgumentsThatDoNotFitAreEchoedCutAndNeverRun) {
    const std::string delete_all = "delete from " + db + ".t";
    const std::string long_delete = padded(delete_all, 1200) + "where id = 5";
    const std::string fits = padded("select 1 as a", 1023);
    const std::string one_too_many = padded(delete_all, 1024);
    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + "select count(*) as n from " + db + ".t\n",
                            {long_delete, fits, one_too_many});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child.output, banner + "\n>" + long_delete.substr(0, 1023) + "\n" + too_long + "\n>" +
                                fits + "\n" + select_a + "\n>" + one_too_many.substr(0, 1023) +
                                "\n" + too_long + "\n>" + count_n + "\n>");
    EXPECT_EQ(rows_left(), "3");
    close_child(child);
}

TEST_F(InputLimits, APasswordOf63BytesLogsInAndOneOf64IsRefusedNotCut) {
    const std::string user = db.substr(0, 60) + "_u";
    const std::string password(63, 'p');
    test_sql(direct, "DROP USER IF EXISTS '" + user + "'@'%'");
    test_sql(direct, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
    test_sql(direct, "GRANT ALL ON " + db + ".* TO '" + user + "'@'%'");
    const std::string login =
        std::string(test_host()) + "\n" + std::to_string(test_port()) + "\n" + user + "\n";
    sqlcon_child fits = spawn_sqlcon();
    send_input(fits, login + password + "\nselect count(*) as n from " + db + ".t\n");
    close_input(fits);
    ASSERT_TRUE(read_to_end(fits)) << fits.output;
    EXPECT_EQ(wait_exit(fits), 0);
    EXPECT_EQ(fits.output, banner + "\n>" + count_n + "\n>");
    close_child(fits);

    // Its first 63 bytes would log in: the longer answer is refused whole.
    sqlcon_child longer = spawn_sqlcon();
    send_input(longer, login + password + "delete from " + db + ".t\n");
    close_input(longer);
    ASSERT_TRUE(read_to_end(longer)) << longer.output;
    EXPECT_EQ(wait_exit(longer), 1);
    EXPECT_EQ(longer.output, "Connect to: Server port: User: Password: ");
    EXPECT_EQ(rows_left(), "3");
    test_sql(direct, "DROP USER '" + user + "'@'%'");
    close_child(longer, "sqlcon: the password is longer than 63 bytes; nothing is sent\n");
}

TEST(AnswerLimits, AnAnswerOf64BytesIsRefusedBeforeAnyConnection) {
    const std::string long_answer(64, 'a');
    struct answer_case {
        const char* what;
        int position;        // which answer is too long: 0 host, 1 port, 2 user, 3 password
        const char* prompts; // the prompts shown up to it
    };
    const answer_case cases[] = {
        {"host name", 0, "Connect to: "},
        {"port", 1, "Connect to: Server port: "},
        {"user name", 2, "Connect to: Server port: User: "},
        {"password", 3, "Connect to: Server port: User: Password: "},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_server server = start_fake_server({"plain"});
        std::string answers[4] = {test_host(), std::to_string(server.port), "root", "secret"};
        answers[c.position] = long_answer;
        const std::string input =
            answers[0] + "\n" + answers[1] + "\n" + answers[2] + "\n" + answers[3] + "\n";
        client_run refused = run_with_option_file("", input);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, c.prompts);
        EXPECT_EQ(refused.errors, std::string("sqlcon: the ") + c.what +
                                      " is longer than 63 bytes; nothing is sent\n");
        // The fake serves one connection after the other: a login made now is
        // the first thing it ever saw.
        client_run probe = run_with_option_file("", std::string(test_host()) + "\n" +
                                                        std::to_string(server.port) + "\nroot\n\n");
        EXPECT_EQ(probe.status, 0) << probe.output;
        EXPECT_TRUE(record_becomes(server, "login root\n"));
        stop_fake_server(server);
    }
}

// The library reads a host answer with ';' or '=' as a connection string and
// one with "://" as a plugin to load: either would pass by the option files'
// checks, so the run ends before anything is sent.
TEST(AnswerLimits, AHostAnswerTheLibraryWouldParseIsRefusedBeforeAnyConnection) {
    fake_server server = start_fake_server({"plain"});
    const std::string port = std::to_string(server.port);
    const std::string hosts[] = {
        "host=" + std::string(test_host()) + ";port=" + port + ";user=root",
        std::string(test_host()) + ";ssl-enforce=0",
        "port=" + port,
        "sequence://" + std::string(test_host()),
    };
    for (const std::string& host : hosts) {
        SCOPED_TRACE(host);
        client_run refused = run_with_option_file("", host + "\n" + port + "\nroot\nsecret\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, "Connect to: ");
        EXPECT_EQ(refused.errors.rfind("sqlcon: the host name holds '", 0), 0u) << refused.errors;
    }
    // The fake serves one connection after the other: a login made now is
    // the first thing it ever saw.
    client_run probe =
        run_with_option_file("", std::string(test_host()) + "\n" + port + "\nroot\n\n");
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_TRUE(record_becomes(server, "login root\n"));
    stop_fake_server(server);
}

// The library takes a port modulo 65536: the fake's port plus 65536 (or 2^64
// plus it) would reach the fake. Such answers, and negative ones, are refused
// before anything is sent.
TEST(AnswerLimits, APortAnswerPastTheRangeIsRefusedNotWrapped) {
    fake_server server = start_fake_server({"plain"});
    const unsigned long long port = static_cast<unsigned long long>(server.port);
    const std::string answers[] = {
        std::to_string(port + 65536),
        std::to_string(port + 65536ULL * 65536ULL),
        "18446744073709551617",
        "-" + std::to_string(65536 - port),
    };
    for (const std::string& answer : answers) {
        SCOPED_TRACE(answer);
        client_run refused =
            run_with_option_file("", std::string(test_host()) + "\n" + answer + "\nroot\n\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, "Connect to: Server port: ");
        EXPECT_EQ(refused.errors,
                  "sqlcon: the port is not a number from 0 to 65535; nothing is sent\n");
    }
    client_run probe = run_with_option_file("", std::string(test_host()) + "\n" +
                                                    std::to_string(port) + "\nroot\n\n");
    EXPECT_EQ(probe.status, 0) << probe.output;
    EXPECT_TRUE(record_becomes(server, "login root\n"));
    stop_fake_server(server);
}

} // namespace
