// The server goes away under the client: killed in the middle of a result,
// stopped and started again between commands, or the connection killed from a
// second connection while the client waits at a pause. Each failure is reported
// where it happens, the next statement reports its own, the client never gets
// the connection back behind the operator's back, and "quit" still ends it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "harness.h"

namespace {

const std::string streamed_seq = "select seq from mysql.seq_1_to_1000000";

// The rows 1..last of a one-column seq listing in a column of `width`.
std::string seq_rows(long long last, size_t width) {
    std::string out;
    for (long long i = 1; i <= last; ++i) {
        std::string value = std::to_string(i);
        out += value;
        out.append(width > value.size() ? width - value.size() + 1 : 1, ' ');
        out += '\n';
    }
    return out;
}

long long loaded_rows(const std::string& output) {
    size_t at = output.find("Loaded Rows: ");
    return at == std::string::npos ? -1 : std::stoll(output.substr(at + 13));
}

// The first error report in `text` from `from` on, or "" when there is none.
std::string first_report(const std::string& text, size_t from = 0) {
    size_t at = text.find("Error #", from);
    if (at == std::string::npos) return "";
    size_t end = text.find('\n', text.find('\n', at) + 1);
    return end == std::string::npos ? "" : text.substr(at, end + 1 - at);
}

bool process_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

class LostConnection : public OwnServerTest {
  protected:
    void SetUp() override {
        OwnServerTest::SetUp();
        if (!set_up_went_well()) return;
        // A test before this one may have killed the server.
        if (server->pid <= 0 || process_gone(server->pid)) restart_own_server(*server);
        MYSQL* direct = connect_own(*server);
        banner = expected_banner(direct->server_capabilities);
        lost_connection_reports reports = reports_for_lost_connection(direct);
        mysql_close(direct);
        lost_report = reports.lost;
        gone_report = reports.gone;
    }

    // SIGKILL, as a crash or the OOM killer would end it; returns once it is dead.
    static void kill_server() {
        ASSERT_GT(server->pid, 0);
        ASSERT_EQ(kill(server->pid, SIGKILL), 0);
        const pid_t pid = server->pid;
        ASSERT_TRUE(wait_until([pid] { return process_gone(pid); }, 10000));
        server->pid = -1;
    }

    // Polls the server through a second connection until `query` gives a non-zero count.
    static bool wait_for(const std::string& query) {
        MYSQL* direct = connect_own(*server);
        bool seen = wait_nonzero(direct, query);
        mysql_close(direct);
        return seen;
    }

    sqlcon_child start_client(const spawn_options& options = {}) {
        sqlcon_child child = spawn_sqlcon(options);
        send_input(child, login_answers(server->port));
        EXPECT_TRUE(read_until(child, banner + "\n>")) << child.output;
        return child;
    }

    // Sends the statement after the server is gone and then "quit": the
    // statement's report is the rest of the output, and the exit status is 0.
    void expect_next_statement_fails_and_quit_works(sqlcon_child& child,
                                                    const std::string& expected_head) {
        send_input(child, "select 1\nquit\n");
        ASSERT_TRUE(read_to_end(child)) << child.output;
        EXPECT_EQ(wait_exit(child), 0);
        EXPECT_EQ(child.errors, "");
        ASSERT_TRUE(same_text(child.output.substr(0, expected_head.size()), expected_head));
        std::string next = child.output.substr(expected_head.size());
        // Whether the library finds the socket closed on writing or on reading
        // the answer is up to the kernel's timing.
        EXPECT_TRUE(next == lost_report + "\n>" || next == gone_report + "\n>") << next;
    }

    std::string banner;
    std::string lost_report, gone_report;
};

TEST_F(LostConnection, KilledDuringAStreamedResult) {
    MYSQL* direct = connect_own(*server);
    std::string descriptions = expected_descriptions(direct, streamed_seq, true);
    mysql_close(direct);

    sqlcon_child child = start_client();
    send_input(child, "_" + streamed_seq + "\n");
    ASSERT_TRUE(read_until(child, "\n1000 \n")) << child.output.substr(0, 2000);
    // No more reading now: the client stalls on its full output pipe, so the
    // server dies with most of the million rows unsent.
    kill_server();
    ASSERT_TRUE(read_until(child, "\n>", 30000, banner.size() + 2));

    long long rows = loaded_rows(child.output);
    EXPECT_GE(rows, 1000);
    EXPECT_LT(rows, 1000000);
    std::string head = banner + "\n>" + descriptions + "seq \n=== \n" + seq_rows(rows, 3) +
                       "Loaded Rows: " + std::to_string(rows) + "\n" + lost_report + "\n>";
    expect_next_statement_fails_and_quit_works(child, head);
    close_child(child);
}

TEST_F(LostConnection, KilledWhileTheClientStoresAResult) {
    sqlcon_child child = start_client();
    // The first rows reach the client, then the server sits in the sleep while
    // the client is still reading the result into memory.
    send_input(child, "select seq, if(seq = 20000, sleep(60), 0) s from mysql.seq_1_to_1000000\n");
    ASSERT_TRUE(wait_for("select count(*) from information_schema.processlist "
                         "where state = 'User sleep'"));
    kill_server();
    expect_next_statement_fails_and_quit_works(child, banner + "\n>" + lost_report + "\n>");
    close_child(child);
}

TEST_F(LostConnection, KilledWhileTheClientPrintsAStoredResult) {
    MYSQL* direct = connect_own(*server);
    std::string descriptions = expected_descriptions(direct, streamed_seq, false);
    mysql_close(direct);

    sqlcon_child child = start_client();
    send_input(child, streamed_seq + "\n");
    // Any of the listing on the pipe means the whole result was stored.
    ASSERT_TRUE(read_until(child, "FieldCount: ", 30000, banner.size()));
    kill_server();
    // The stored rows are all shown; the lost server shows at the next statement.
    std::string head = banner + "\n>" + descriptions + "seq     \n======= \n" +
                       seq_rows(1000000, 7) + "Loaded Rows: 1000000\n\n>";
    expect_next_statement_fails_and_quit_works(child, head);
    close_child(child);
}

// With and without an option file that asks the library to reconnect: a
// reconnect would silently lose the session (its variables, its transaction).
class LostConnectionAfterRestart : public LostConnection,
                                   public testing::WithParamInterface<bool> {};

TEST_P(LostConnectionAfterRestart, StoppedAndStartedAgainBetweenCommandsIsReportedEachTime) {
    spawn_options options;
    std::string option_dir;
    if (GetParam()) {
        option_dir = option_file_folder("[mysql]\nreconnect=1\n[client]\nreconnect=1\n");
        options.env.push_back("MYSQL_HOME=" + option_dir);
    }
    sqlcon_child child = start_client(options);
    send_input(child, "set @kept = 5\n");
    ASSERT_TRUE(read_until(child, "\n>Ok\n\n>")) << child.output;

    stop_own_server(*server);
    size_t before = child.output.size();
    send_input(child, "select @kept\n");
    ASSERT_TRUE(read_until(child, "\n>", 10000, before)) << child.output.substr(before);
    std::string after_stop = child.output.substr(before);
    EXPECT_TRUE(after_stop == lost_report + "\n>" || after_stop == gone_report + "\n>")
        << after_stop;

    restart_own_server(*server);
    before = child.output.size();
    send_input(child, "select @kept\nselect 2\nquit\n");
    ASSERT_TRUE(read_to_end(child));
    EXPECT_EQ(wait_exit(child), 0);
    EXPECT_EQ(child.errors, "");
    // The server is back on the same port, but this connection is not.
    EXPECT_EQ(child.output.substr(before), gone_report + "\n>" + gone_report + "\n>");
    close_child(child);
    if (!option_dir.empty()) {
        remove_tree(option_dir);
    }
}

INSTANTIATE_TEST_SUITE_P(OptionFile, LostConnectionAfterRestart, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param_info) {
                             return param_info.param ? "AsksForReconnect" : "None";
                         });

struct pause_kill_case {
    const char* name;
    std::string command;
    int killed_at;      // the pause (0, 1, 2) at which the connection is killed
    int pauses;         // how many pauses the command shows in all
    bool rows_streamed; // a streamed listing that the kill cuts short
};

void PrintTo(const pause_kill_case& c, std::ostream* os) {
    *os << c.name;
}

class LostConnectionAtPause : public LostConnection,
                              public testing::WithParamInterface<pause_kill_case> {};

TEST_P(LostConnectionAtPause, ConnectionKilledFromASecondConnectionDuringAPause) {
    const pause_kill_case& c = GetParam();
    const std::string pauses[3] = {begin_pause, query_pause, header_pause};
    MYSQL* direct = connect_own(*server);
    std::string statement = c.command.substr(1);
    bool streaming = statement[0] == '_';
    if (streaming) statement = statement.substr(1);
    std::string descriptions =
        c.pauses == 3 ? expected_descriptions(direct, statement, streaming) : "";

    sqlcon_child child = start_client();
    send_input(child, c.command + "\n");
    for (int pause = 0; pause < c.killed_at; ++pause) {
        ASSERT_TRUE(read_until(child, pauses[pause], 10000, banner.size())) << child.output;
        send_key(child, "k");
    }
    ASSERT_TRUE(read_until(child, pauses[c.killed_at], 10000, banner.size())) << child.output;
    std::string id = test_sql_value(direct, "select max(id) from information_schema.processlist "
                                            "where user = 'root' and id <> connection_id()");
    ASSERT_NE(id, "");
    test_sql(direct, "kill " + id);
    mysql_close(direct);
    ASSERT_TRUE(
        wait_for("select count(*) = 0 from information_schema.processlist where id = " + id));
    for (int pause = c.killed_at; pause < c.pauses; ++pause) {
        ASSERT_TRUE(read_until(child, pauses[pause], 30000, banner.size())) << child.output;
        send_key(child, "k");
    }
    // Only the pause messages are written out before a wait; the rest of the
    // listing follows with the next prompt.
    ASSERT_TRUE(read_until(child, "\n>", 30000, banner.size() + 2));

    std::string head = banner + "\n>";
    for (int pause = 0; pause < c.pauses && pause < 2; ++pause)
        head += pauses[pause];
    if (c.pauses == 1) {
        // Killed before the statement was sent: sending it fails.
        std::string report = first_report(child.output, head.size());
        EXPECT_TRUE(report == lost_report || report == gone_report) << child.output;
        head += report + "\n>";
    } else if (c.rows_streamed) {
        long long rows = loaded_rows(child.output);
        EXPECT_GE(rows, 0);
        EXPECT_LT(rows, 1000000);
        head += descriptions + "seq \n=== \n" + header_pause + seq_rows(rows, 3) +
                "Loaded Rows: " + std::to_string(rows) + "\n" + lost_report + "\n>";
    } else {
        // The whole result had arrived before the kill: it is shown, and the
        // lost connection shows at the next statement.
        head += descriptions + "1 \n= \n" + header_pause + "1 \nLoaded Rows: 1\n\n>";
    }
    expect_next_statement_fails_and_quit_works(child, head);
    close_child(child);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, LostConnectionAtPause,
    testing::Values(pause_kill_case{"BeforeSending", "?select 1", 0, 1, false},
                    pause_kill_case{"AfterAStoredResultArrived", "?select 1", 1, 3, false},
                    pause_kill_case{"AfterAStreamedQueryWasAccepted", "?_" + streamed_seq, 1, 3,
                                    true},
                    pause_kill_case{"AfterAStreamedHeader", "?_" + streamed_seq, 2, 3, true}),
    [](const testing::TestParamInfo<pause_kill_case>& param_info) {
        return param_info.param.name;
    });

} // namespace
