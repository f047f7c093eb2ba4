// The debug pauses: each waits for a key typed on the terminal, and the key
// never reaches standard input.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "harness.h"

namespace {

// How long the client must stay silent at a pause before the key is typed.
constexpr int quiet_ms = 300;

class DebugPauses : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        make_names_table(direct, db);
        one_column_head = expected_listing(direct, "select 1 as a", false).head;
        one_column_rest = one_column_head + header_pause + "1 \nLoaded Rows: 1\n\n>";
    }

    // Starts the client on "?select 1 as a" and waits for its first pause;
    // `expected` gets the output up to there. False when the pause never came.
    bool start_at_first_pause(sqlcon_child* child, std::string* expected) {
        *child = spawn_sqlcon();
        send_input(*child, login_answers() + "?select 1 as a\n");
        *expected = banner + "\n>" + begin_pause;
        return read_until(*child, *expected);
    }

    // Ends standard input and reads the output to its end; checks that the
    // client ended well and wrote nothing to standard error. The whole output.
    static std::string finish(sqlcon_child& child) {
        close_input(child);
        EXPECT_TRUE(read_to_end(child, 10000)) << child.output;
        EXPECT_EQ(wait_exit(child), 0);
        std::string output = child.output;
        close_child(child);
        return output;
    }

    // Sends `command`, and at every pause message that `expected` holds waits
    // until the client has printed it and stays silent, then types `key`.
    // Returns the whole output after the end of input.
    std::string run_with_pauses(const std::string& command, const std::string& expected,
                                const std::string& key = "k") {
        sqlcon_child child = spawn_sqlcon();
        send_input(child, login_answers() + command + "\n");
        size_t at = 0;
        for (;;) {
            size_t next = std::string::npos, length = 0;
            for (const std::string& pause : {begin_pause, query_pause, header_pause}) {
                size_t found = expected.find(pause, at);
                if (found < next) {
                    next = found;
                    length = pause.size();
                }
            }
            if (next == std::string::npos) break;
            at = next + length;
            if (!read_until(child, expected.substr(0, at))) {
                ADD_FAILURE() << "no pause; output so far:\n" << child.output;
                break;
            }
            EXPECT_EQ(child.output, expected.substr(0, at)) << "output went on past a pause";
            EXPECT_TRUE(stays_quiet(child, quiet_ms)) << "the pause did not wait for a key";
            send_key(child, key);
        }
        return finish(child);
    }

    std::string one_column_head; // of "select 1 as a", up to its separator line
    std::string one_column_rest; // its output after the second pause, to the next prompt
};

TEST_F(DebugPauses, EachPauseWaitsForItsKey) {
    struct debug_case {
        std::string command;
        std::string after_prompt; // the pauses in it are where keys are typed
    };
    const std::string two_columns = "select id, name from " + db + ".t order by id";
    const std::vector<debug_case> cases = {
        {"?select 1 as a", std::string(begin_pause) + query_pause + one_column_head + header_pause +
                               "1 \nLoaded Rows: 1\n"},
        {"?" + two_columns, std::string(begin_pause) + query_pause +
                                expected_descriptions(direct, two_columns, false) +
                                "id name  \n"
                                "== ===== \n" +
                                header_pause + "1  alice \n2  (null) \nLoaded Rows: 2\n"},
        {"?_" + two_columns, std::string(begin_pause) + query_pause +
                                 expected_descriptions(direct, two_columns, true) +
                                 "id name \n"
                                 "== ==== \n" +
                                 header_pause + "1  alice \n2  (null) \nLoaded Rows: 2\n"},
        {"?do 1", std::string(begin_pause) + query_pause + "Ok\n"},
        {"?insert into " + db + ".t values (3, 'c'), (4, 'd')",
         std::string(begin_pause) + query_pause + "Records: 2  Duplicates: 0  Warnings: 0\n"},
        // A statement the server refuses has no second pause.
        {"?", begin_pause + error_report_for("")},
        {"?quit", begin_pause + error_report_for("quit")},
        {"??select 1", begin_pause + error_report_for("?select 1")},
        {"?select * from " + db + ".nosuch",
         begin_pause + error_report_for("select * from " + db + ".nosuch")},
        // No pause at all: "_" then "?" is streaming mode, the "?" is sent.
        {"_?select 1", error_report_for("?select 1")},
        {" ?select 1", error_report_for(" ?select 1")},
    };
    for (const debug_case& c : cases) {
        SCOPED_TRACE(c.command);
        std::string expected = banner + "\n>" + c.after_prompt + "\n>";
        EXPECT_EQ(run_with_pauses(c.command, expected), expected);
    }
}

// Enter typed at the pauses, with standard input on the same terminal, is
// taken by the pauses: no empty command follows, and nothing is echoed.
TEST_F(DebugPauses, EnterAtAPauseNeverBecomesACommand) {
    spawn_options options;
    options.stdin_on_pty = true;
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, login_answers());
    ASSERT_TRUE(read_until(child, banner + "\n>")) << child.output;
    ASSERT_TRUE(wait_local_flags(child, ECHO, true)) << "echo not back after the password";
    send_input(child, "?select 1 as a\n");
    // Its echo is the last thing the terminal shows before the keys are typed.
    ASSERT_TRUE(read_terminal_until(child, "?select 1 as a\r\n")) << child.terminal;
    std::string expected = banner + "\n>" + begin_pause;
    ASSERT_TRUE(read_until(child, expected)) << child.output;
    const size_t terminal_before_keys = child.terminal.size();
    for (const std::string& next : {std::string(query_pause), one_column_head + header_pause,
                                    std::string("1 \nLoaded Rows: 1\n\n>")}) {
        EXPECT_TRUE(stays_quiet(child, quiet_ms));
        send_key(child, "\r");
        expected += next;
        ASSERT_TRUE(read_until(child, expected)) << child.output;
    }
    send_input(child, "quit\n");
    EXPECT_TRUE(read_to_end(child, 10000));
    EXPECT_EQ(wait_exit(child), 0);
    EXPECT_EQ(child.output, expected);
    EXPECT_TRUE(read_terminal_until(child, "quit\r\n", 10000, terminal_before_keys));
    EXPECT_EQ(child.terminal.substr(terminal_before_keys), "quit\r\n") << "a key was echoed";
    close_child(child);
}

TEST_F(DebugPauses, CursorKeyEndsTwoPauses) {
    sqlcon_child child;
    std::string expected;
    ASSERT_TRUE(start_at_first_pause(&child, &expected)) << child.output;
    EXPECT_TRUE(stays_quiet(child, quiet_ms));
    send_key(child, "\x1b[A");
    // Its second code ends the next pause at once; the third waits again.
    expected += std::string(query_pause) + one_column_head + header_pause;
    ASSERT_TRUE(read_until(child, expected)) << child.output;
    EXPECT_EQ(child.output, expected);
    EXPECT_TRUE(stays_quiet(child, quiet_ms));
    send_key(child, "x");
    EXPECT_EQ(finish(child), expected + "1 \nLoaded Rows: 1\n\n>");
}

TEST_F(DebugPauses, KeysTypedAheadEndTheFollowingPauses) {
    sqlcon_child child;
    std::string expected;
    ASSERT_TRUE(start_at_first_pause(&child, &expected)) << child.output;
    send_key(child, "abc");
    EXPECT_EQ(finish(child), expected + query_pause + one_column_rest);
}

// Keys typed ahead beyond the pauses of a statement are dropped when it ends:
// the next statement's first pause waits for a key of its own.
TEST_F(DebugPauses, KeysLeftOverFromAStatementEndNoLaterPause) {
    sqlcon_child child;
    std::string expected;
    ASSERT_TRUE(start_at_first_pause(&child, &expected)) << child.output;
    // Three pauses, five keys: a cursor key ends two.
    send_key(child, "ab\x1b[Ac");
    expected += query_pause + one_column_rest;
    ASSERT_TRUE(read_until(child, expected)) << child.output;
    send_input(child, "?do 2\n");
    expected += begin_pause;
    ASSERT_TRUE(read_until(child, expected)) << child.output;
    EXPECT_TRUE(stays_quiet(child, quiet_ms)) << "a key left over ended the pause";
    send_key(child, "x");
    expected += query_pause;
    ASSERT_TRUE(read_until(child, expected)) << child.output;
    EXPECT_TRUE(stays_quiet(child, quiet_ms)) << "a key left over ended the pause";
    send_key(child, "y");
    EXPECT_EQ(finish(child), expected + "Ok\n\n>");
}

TEST_F(DebugPauses, WithoutTerminalThePausesGoOn) {
    spawn_options options;
    options.no_terminal = true;
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, login_answers() + "?select 1 as a\n");
    EXPECT_EQ(finish(child), banner + "\n>" + begin_pause + query_pause + one_column_rest);
}

TEST_F(DebugPauses, SignalDuringAPauseRestoresTheTerminal) {
    sqlcon_child child;
    std::string expected;
    ASSERT_TRUE(start_at_first_pause(&child, &expected)) << child.output;
    ASSERT_TRUE(wait_local_flags(child, ICANON | ECHO, false))
        << "the pause left canonical mode on";
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child), 128 + SIGTERM);
    EXPECT_TRUE(wait_local_flags(child, ICANON | ECHO, true, 0));
    close_child(child);
}

} // namespace
