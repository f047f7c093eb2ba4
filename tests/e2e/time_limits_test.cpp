// sqlcon stays in time when the server vanishes or the link crawls: Ctrl+C
// gives control back within seconds, with a report that says what happened,
// and the limits of the option files end a wait as the library defines them.
// A relay between sqlcon and the real server breaks the link; a direct
// connection watches the server.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "tmux_pane.h"

namespace {

const std::string unreachable_report =
    "Error #2013\nLost connection to server during query: the server could not be reached to "
    "stop the statement\n";
const std::string dropped_report =
    "Error #2013\nLost connection to server during query: the server stopped the statement, and "
    "the rest of its output was dropped\n";
const std::string stop_failed = "sqlcon: cannot stop the statement on the server: #";

const std::string slow_query = "select seq, repeat(char(120), 100) x from mysql.seq_1_to_1000000";

class TimeLimits : public OwnDatabaseTest {
  protected:
    std::string own_database() const override { return "limits"; }

    int statements_like(const std::string& start) {
        return std::stoi(test_sql_value(direct, "select count(*) from "
                                                "information_schema.processlist where info like '" +
                                                    start + "%'"));
    }

    // Where the server was told to stop the statement, it is gone; else it is
    // ended here (the black hole never told the server anything).
    template <typename stop_case>
    void expect_stopped_or_end(const stop_case& c, const std::string& running) {
        if (!c.black_hole) {
            EXPECT_TRUE(wait_until([&] { return statements_like(running) == 0; }, 30000));
            return;
        }
        const std::string id = test_sql_value(direct, "select max(id) from "
                                                      "information_schema.processlist where "
                                                      "info like '" +
                                                          running + "%'");
        if (id != "NULL") test_sql(direct, "kill " + id);
    }
};

// The rows of a streamed listing of slow_query are whole and numbered from 1;
// how many there are.
long long whole_rows(const std::string& output) {
    const size_t header = output.find("=== ");
    const size_t loaded = output.find("Loaded Rows: ");
    if (header == std::string::npos || loaded == std::string::npos) return -1;
    const size_t first = output.find('\n', header) + 1;
    const std::regex row("\\d+ +x{100} ");
    long long count = 0;
    for (const std::string& line : split_lines(output.substr(first, loaded - first))) {
        if (!std::regex_match(line, row) || std::stoll(line) != count + 1) return -1;
        ++count;
    }
    return std::stoll(output.substr(loaded + 13)) == count ? count : -1;
}

struct script_stop_case {
    const char* name;
    std::vector<std::string> relay_options;
    std::string statement;
    bool black_hole;    // the server's host stops answering once the statement runs
    std::string report; // how the statement ends
    bool stop_fails;    // the connection that stops it cannot be made: told on standard error
};

void PrintTo(const script_stop_case& c, std::ostream* os) {
    *os << c.name;
}

// The same links for a script and at a terminal.
const script_stop_case stop_cases[] = {
    {"ServerStoppedAnswering", {}, "select sleep(60)", true, unreachable_report, true},
    {"SlowLink", {"--rate", "100000"}, "_" + slow_query, false, dropped_report, false},
};

std::string case_name(const testing::TestParamInfo<script_stop_case>& param_info) {
    return param_info.param.name;
}

class TimeLimitsScript : public TimeLimits, public testing::WithParamInterface<script_stop_case> {};

// Ctrl+C on a script: the statement's connection is shut down within seconds,
// and the run ends with 130.
TEST_P(TimeLimitsScript, CtrlCEndsTheRunWithinSeconds) {
    const script_stop_case& c = GetParam();
    fault_relay relay = start_fault_relay(server->port, c.relay_options);
    sqlcon_child child = spawn_sqlcon();
    send_input(child, login_answers(relay.port) + c.statement + "\nselect 'after' as x\n");
    close_input(child);
    const std::string running = c.statement[0] == '_' ? c.statement.substr(1) : c.statement;
    ASSERT_TRUE(wait_statement_running(direct, running));
    if (c.black_hole) fault_relay_black_hole(relay);
    if (c.statement[0] == '_') {
        ASSERT_TRUE(read_until(child, "\n1000 ", 30000)) << child.output;
    }
    const long long pressed = now_ms();
    send_key(child, "\x03");
    // The stop's own limits: a few seconds to reach the server, a few more
    // for the statement to end once told; far less than this.
    EXPECT_TRUE(read_to_end(child, 20000));
    EXPECT_EQ(wait_exit(child, 5000), 130);
    EXPECT_LT(now_ms() - pressed, 20000);
    const std::string& out = child.output;
    ASSERT_GE(out.size(), c.report.size());
    EXPECT_EQ(out.substr(out.size() - c.report.size()), c.report) << out.substr(out.size() - 300);
    EXPECT_EQ(out.find("after"), std::string::npos) << "the script went on";
    if (c.statement[0] == '_') {
        EXPECT_GE(whole_rows(out), 1000);
    }
    if (c.stop_fails)
        EXPECT_EQ(child.errors.substr(0, stop_failed.size()), stop_failed) << child.errors;
    else
        EXPECT_EQ(child.errors, "");
    close_child(child, child.errors);
    expect_stopped_or_end(c, running);
    stop_fault_relay(relay);
}

INSTANTIATE_TEST_SUITE_P(Links, TimeLimitsScript, testing::ValuesIn(stop_cases), case_name);

// The same at a terminal: control comes back at the prompt, the session is
// closed (no statement is sent any more), and quit ends it with 0.
class TimeLimitsTerminal : public TimeLimits, public testing::WithParamInterface<script_stop_case> {
  protected:
    void SetUp() override {
        TimeLimits::SetUp();
        if (!set_up_went_well()) return;
        pane = start_pane();
        pane_started = true;
    }
    void TearDown() override {
        if (pane_started) stop_pane(pane);
        TimeLimits::TearDown();
    }

    tmux_pane pane;
    bool pane_started = false;
};

TEST_P(TimeLimitsTerminal, CtrlCGivesThePromptBackWithinSeconds) {
    const script_stop_case& c = GetParam();
    fault_relay relay = start_fault_relay(server->port, c.relay_options);
    ASSERT_TRUE(start_client_in_pane(pane, relay.port)) << screen(pane);
    type_text(pane, c.statement);
    press(pane, {"Enter"});
    const std::string running = c.statement[0] == '_' ? c.statement.substr(1) : c.statement;
    ASSERT_TRUE(wait_statement_running(direct, running));
    if (c.black_hole) fault_relay_black_hole(relay);
    if (c.statement[0] == '_') {
        ASSERT_TRUE(wait_for_screen(pane, "\n1000 ", 1, 30000));
    }
    const long long pressed = now_ms();
    press(pane, {"C-c"});
    // The report's second line, then the prompt after it.
    const std::string text = c.report.substr(c.report.find('\n') + 1);
    EXPECT_TRUE(wait_for_screen(pane, text + "\n>", 1, 20000)) << screen(pane);
    EXPECT_LT(now_ms() - pressed, 20000);
    if (c.stop_fails) {
        EXPECT_NE(screen(pane).find(stop_failed), std::string::npos);
    }
    type_text(pane, "select 'after' as x");
    press(pane, {"Enter"});
    EXPECT_TRUE(wait_for_screen(pane, "Error #2006\nServer has gone away\n\n>")) << screen(pane);
    type_text(pane, "quit");
    press(pane, {"Enter"});
    EXPECT_EQ(shell_exit_status(pane), 0);
    expect_stopped_or_end(c, running);
    stop_fault_relay(relay);
}

INSTANTIATE_TEST_SUITE_P(Links, TimeLimitsTerminal, testing::ValuesIn(stop_cases), case_name);

// read-timeout in an option file: a wait to read ends after that many seconds
// of silence, as in the library (the connection is then lost and closed),
// while a statement whose rows keep coming runs longer than that.
TEST_F(TimeLimits, ReadTimeoutEndsAQuietWaitNotALongStatement) {
    const std::string options = option_file_folder("[client]\nread-timeout=2\n");
    spawn_options spawn;
    spawn.env.push_back("MYSQL_HOME=" + options);
    sqlcon_child child = spawn_sqlcon(spawn);
    // Rows of 20 kB, one each half second: each leaves the server at once.
    const std::string steady = "select repeat('x', 20000) v, sleep(0.5) s from mysql.seq_1_to_8";
    send_input(child, login_answers(server->port) + steady + "\nselect sleep(6)\nselect 1\nquit\n");
    close_input(child);
    EXPECT_TRUE(read_to_end(child, 30000));
    EXPECT_EQ(wait_exit(child), 0);
    close_child(child);
    EXPECT_NE(child.output.find("Loaded Rows: 8\n"), std::string::npos) << child.output;
    const std::string tail = "\n>Error #2013\n";
    const size_t lost = child.output.find(tail);
    ASSERT_NE(lost, std::string::npos) << child.output;
    EXPECT_NE(child.output.find("\n\n>Error #2006\nServer has gone away\n\n>", lost),
              std::string::npos)
        << child.output.substr(lost);
    remove_tree(options);
}

} // namespace
