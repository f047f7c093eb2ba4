// A whole session: start-up, the built-in commands, process arguments, the
// password prompt at a terminal, a refused connection.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// Fixture for whole runs of the client. It asks the server once per test for the display of
// "select 1 as a", and the tests splice that text into their expected output. PasswordPrompt below
// extends it with an account that has a password.
class Session : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A failed assertion in the base set-up returns only from that function, so this has to
        // stop here before direct is used.
        if (!set_up_went_well()) return;
        select_one_display = expected_listing(direct, "select 1 as a", false).whole();
    }
    // Schema names are unique, so the count is "1" or "0". The tests use it to see on the server
    // itself whether a create database command ran.
    bool database_exists(const std::string& name) {
        const std::string query =
            "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = '" + name + "'";
        return test_sql_value(direct, query) == "1";
    }

    std::string select_one_display;
};

TEST_F(Session, TypicalRun) {
    test_sql(direct, "CREATE TABLE " + db + ".city (code CHAR(3), population BIGINT)");
    test_sql(direct, "INSERT INTO " + db + ".city VALUES ('OSL', 709037)");
    const std::string query = "select code, population from " + db + ".city";

    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + query + "\nquit\nselect 1 as a\n");
    EXPECT_EQ(status, 0);
    // Each column is as wide as the longer of its name and its value, plus one space. "OSL" is
    // padded to the 4 of "code", and the 6 digits of 709037 to the 10 of "population". The select
    // after quit adds nothing.
    EXPECT_EQ(child.output, banner + "\n>" + expected_descriptions(direct, query, false) +
                                "code population \n"
                                "==== ========== \n"
                                "OSL  709037     \n"
                                "Loaded Rows: 1\n"
                                "\n>");
    close_child(child);
}

TEST_F(Session, QuitAndExitEndTheRunAndNothingAfterThemIsRead) {
    for (const char* word : {"quit", "exit"}) {
        SCOPED_TRACE(word);
        sqlcon_child child;
        // The create database line leaves a trace on the server if it is run, even if nothing of
        // it showed in the output.
        int status = run_sqlcon(child, login_answers() + "select 1 as a\n" + word +
                                           "\ncreate database " + db + "_after\n");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(child.output, banner + "\n>" + select_one_display + "\n>");
        EXPECT_FALSE(database_exists(db + "_after"));
        close_child(child);
    }
}

// Compared byte for byte by Help and by ArgumentsRunInOrderUntilQuit, so the wording and spacing
// here must match the client's text exactly.
const std::string help_text =
    "Commands:\n"
    "help   - this info\n"
    "query  - execute your SQL query\n"
    "?query - execute your SQL query in debug mode\n"
    "_query - load result gradually (use function mysql_use_result()\n"
    "         instead of mysql_store_result())\n"
    "convert [from_to] - convert all results of queries from one character set to\n"
    "         another character set. If param 'from_to' not defined conversions\n"
    "         will be disable.\n"
    "         from: koi8r or cp1251\n"
    "         to: cp866\n"
    "exit/quit - exit from program\n";

TEST_F(Session, Help) {
    sqlcon_child child;
    EXPECT_EQ(run_sqlcon(child, login_answers() + "help\n"), 0);
    EXPECT_EQ(child.output, banner + "\n>" + help_text + "\n>");
    close_child(child);
}

// Built-in words match only the whole command, byte for byte; anything near
// them is a statement for the server.
TEST_F(Session, NearBuiltinWordsGoToTheServer) {
    const std::vector<std::string> commands = {"quit ", " quit", "QUIT",  "Exit",  "exit;",
                                               "help ", "Help",  " help", "\thelp"};
    std::string input = login_answers(), expected = banner;
    for (const std::string& command : commands) {
        input += command + "\n";
        // The expected error comes from the server for the very same text, so a client that
        // trimmed spaces or changed case before sending would give a different report.
        expected += "\n>" + error_report_for(command);
    }
    sqlcon_child child;
    EXPECT_EQ(run_sqlcon(child, input + "exit\n"), 0);
    EXPECT_EQ(child.output, expected + "\n>");
    close_child(child);
}

TEST_F(Session, ArgumentsRunInOrderUntilQuit) {
    sqlcon_child child;
    // The empty second argument is not skipped: it goes to the server as an empty statement and
    // brings back an error. The two create database arguments stand on either side of quit, to
    // show where the run stops.
    std::vector<std::string> args = {"select 1 as a", "",
                                     "help",          "create database " + db + "_arg",
                                     "quit",          "create database " + db + "_after_quit"};
    int status = run_sqlcon(child, login_answers() + "create database " + db + "_stdin\n", args);
    EXPECT_EQ(status, 0);
    // A command given as an argument is echoed after the prompt, which commands from standard
    // input are not. For the empty argument the echo is a bare line end, hence ">\n" before its
    // error.
    EXPECT_EQ(child.output, banner + "\n>select 1 as a\n" + select_one_display + "\n>\n" +
                                error_report_for("") + "\n>help\n" + help_text +
                                "\n>create database " + db + "_arg\nOk\nAffected Rows: 1\n" +
                                "\n>quit\n");
    EXPECT_TRUE(database_exists(db + "_arg"));
    EXPECT_FALSE(database_exists(db + "_after_quit"));
    // The quit argument ends the whole run, so the command waiting on standard input is not
    // reached either.
    EXPECT_FALSE(database_exists(db + "_stdin"));
    // This database stands beside db rather than in it, so it needs a drop of its own.
    test_sql(direct, "DROP DATABASE IF EXISTS " + db + "_arg");
    close_child(child);
}

TEST_F(Session, ArgumentsComeBeforeStandardInput) {
    sqlcon_child child;
    int status = run_sqlcon(child, login_answers() + "select x'ED' as w\n",
                            {"convert koi8r_cp866", "select 1 as a"});
    EXPECT_EQ(status, 0);
    // The conversion set by an argument still holds for standard input: byte ED, the KOI8-R
    // capital Em, comes out as 8C, the same letter in CP866. The column descriptions are expected
    // unconverted.
    EXPECT_EQ(child.output, banner +
                                "\n>convert koi8r_cp866\nconversions enabled\n"
                                "\n>select 1 as a\n" +
                                select_one_display + "\n>" +
                                expected_descriptions(direct, "select x'ED' as w", false) +
                                "w \n"
                                "= \n"
                                "\x8C \n"
                                "Loaded Rows: 1\n"
                                "\n>");
    close_child(child);
}

TEST_F(Session, CarriageReturnsAreDroppedAndCtrlZEndsTheInput) {
    sqlcon_child child;
    std::string login = login_answers();
    std::string crlf_login;
    for (char c : login)
        crlf_login += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The carriage return inside "sel\rect" must vanish for the statement to work. The literal is
    // split after \x1a because the "c" of "create" is a hex digit and would otherwise be read as
    // part of the escape.
    int status = run_sqlcon(child, crlf_login + "sel\rect 1 as a\r\n\x1a" + "create database " +
                                       db + "_after\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(child.output, banner + "\n>" + select_one_display + "\n>");
    EXPECT_FALSE(database_exists(db + "_after"));
    close_child(child);
}

TEST_F(Session, InputEndingDuringThePromptsLeavesEmptyAnswers) {
    // No line end after the user, no password line: the password is empty.
    std::string login = login_answers();
    // Cuts the empty password line and the line end before it, so an ending of "name\n\n" becomes
    // "name".
    login.resize(login.size() - 2);
    sqlcon_child child;
    EXPECT_EQ(run_sqlcon(child, login), 0);
    EXPECT_EQ(child.output, banner + "\n>");
    close_child(child);
}

TEST_F(Session, RefusedConnectionWaitsForAKeyAndExitsWithStatusOne) {
    const int port = refused_port();
    MYSQL* attempt = mysql_init(nullptr);
    // The test makes the same failing connection itself, so the expected number and message come
    // from the client library rather than from fixed text.
    ASSERT_EQ(mysql_real_connect(attempt, test_host(), "root", "", nullptr,
                                 static_cast<unsigned>(port), nullptr, 0),
              nullptr);
    // The error is read before mysql_close, which frees the handle that holds it.
    const std::string report =
        "Error #" + std::to_string(mysql_errno(attempt)) + "\n" + mysql_error(attempt) + "\n";
    mysql_close(attempt);

    sqlcon_child child = spawn_sqlcon({"create database " + db + "_arg", "help"});
    send_input(child, login_answers(port) + "create database " + db + "_stdin\n");
    const std::string expected = "Connect to: Server port: User: Password: " + report + exit_pause;
    ASSERT_TRUE(read_until(child, expected)) << child.output;
    // The create database line is already on standard input by now, so this also checks that piped
    // input does not pass for the key.
    EXPECT_TRUE(stays_quiet(child, 300)) << "did not wait for a key";
    send_key(child, " ");
    EXPECT_TRUE(read_to_end(child, 10000));
    EXPECT_EQ(wait_exit(child), 1);
    EXPECT_EQ(child.output, expected);
    EXPECT_EQ(child.errors, "");
    // The backslash makes the underscore after the name literal in LIKE. One count covers both the
    // _arg and the _stdin database.
    EXPECT_EQ(test_sql_value(direct, "SELECT COUNT(*) FROM information_schema.schemata WHERE "
                                     "schema_name LIKE '" +
                                         db + "\\_%'"),
              "0");
    close_child(child);
}

// ---- The password prompt at a terminal ----

class PasswordPrompt : public Session {
  protected:
    void SetUp() override {
        Session::SetUp();
        if (!set_up_went_well()) return;
        // Set only once the base set-up has succeeded, so an empty name tells TearDown that there
        // is no account to drop. The result has at most 62 characters.
        user = db.substr(0, 60) + "_u";
        // An account left by an earlier run would make CREATE USER fail.
        test_sql(direct, "DROP USER IF EXISTS '" + user + "'@'%'");
        test_sql(direct, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
    }
    void TearDown() override {
        if (!user.empty()) test_sql(direct, "DROP USER IF EXISTS '" + user + "'@'%'");
        Session::TearDown();
    }

    // Answers the first three prompts on the terminal, then waits until the
    // password prompt has switched the echo off.
    void answer_up_to_password(sqlcon_child& child) {
        const std::vector<std::pair<std::string, std::string>> answers = {
            {"Connect to: ", std::string(test_host()) + "\n"},
            {"Server port: ", std::to_string(test_port()) + "\n"},
            {"User: ", user + "\n"},
        };
        for (const auto& [prompt, answer] : answers) {
            // Each answer waits for its own prompt. The ASSERT macros need a function returning
            // void, which is why this helper returns nothing.
            ASSERT_TRUE(read_until(child, prompt)) << child.output;
            send_input(child, answer);
        }
        ASSERT_TRUE(read_until(child, "Password: ")) << child.output;
        // Seeing the prompt text is not enough: a password sent while the echo is still on would
        // appear on the terminal and spoil the comparison there.
        ASSERT_TRUE(wait_local_flags(child, ECHO, false)) << "echo never went off";
    }

    std::string user;
    // Placed in the SQL literal as it is, so it must contain no quote or backslash.
    const std::string password = "Pw-e2e-secret";
};

TEST_F(PasswordPrompt, TypedPasswordIsNotEchoedAndEchoComesBack) {
    spawn_options options;
    options.stdin_on_pty = true;
    sqlcon_child child = spawn_sqlcon(options);
    // Echo must be seen on first, or its going off at the password prompt would prove nothing.
    ASSERT_TRUE(wait_local_flags(child, ECHO, true));
    answer_up_to_password(child);
    send_input(child, password + "\n");
    // The first command prompt comes only after the login, so the hidden password did reach the
    // client intact.
    ASSERT_TRUE(read_until(child, "\n>")) << child.output;
    EXPECT_TRUE(wait_local_flags(child, ECHO, true)) << "echo not restored after the password";
    send_input(child, "quit\n");
    EXPECT_TRUE(read_to_end(child));
    EXPECT_EQ(wait_exit(child), 0);

    // The client's output is captured apart from the terminal, so none of the echoed answers
    // appear here.
    EXPECT_EQ(child.output, banner + "\n>");
    EXPECT_EQ(child.errors, "");
    // The terminal shows the typed answers, then only the line end the client
    // writes for the hidden Enter, then the echo of "quit".
    EXPECT_TRUE(read_terminal_until(child, "quit\r\n")) << child.terminal;
    EXPECT_EQ(child.terminal.find(password), std::string::npos);
    // The terminal shows each line end as "\r\n". Of the two after the user name, the first is the
    // echo of its Enter and the second is the client's own.
    EXPECT_EQ(child.terminal, std::string(test_host()) + "\r\n" + std::to_string(test_port()) +
                                  "\r\n" + user + "\r\n\r\nquit\r\n");
    // Checked again after the exit, since terminal settings outlast the process that changed them.
    EXPECT_NE(terminal_settings(child).c_lflag & ECHO, 0u);
    close_child(child);
}

TEST_F(PasswordPrompt, SignalWhileEchoIsOffRestoresIt) {
    spawn_options options;
    options.stdin_on_pty = true;
    sqlcon_child child = spawn_sqlcon(options);
    answer_up_to_password(child);
    // Sent only once the echo is known to be off. The system does not undo terminal settings when
    // a process dies, so the client has to restore them itself on the way out.
    kill(child.pid, SIGTERM);
    // With SIGTERM as 15, the expected status is 143.
    EXPECT_EQ(wait_exit(child), 128 + SIGTERM);
    EXPECT_NE(terminal_settings(child).c_lflag & ECHO, 0u);
    close_child(child);
}

} // namespace
