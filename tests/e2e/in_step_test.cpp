// The connection stays in step with the server whatever breaks while a result
// is read: an error the client library raises itself (out of memory, a reset
// link) closes the session, so that no later statement is sent into what is
// left of the result and none shows another statement's result. The general
// log shows what reached the server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace {

class InStep : public OwnDatabaseTest {
  protected:
    std::vector<std::string> server_options() const override { return general_log_options(); }
    std::string own_database() const override { return "instep"; }
    void SetUp() override {
        OwnDatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        banner = expected_banner(direct->server_capabilities);
        MYSQL* spent = connect_own(*server);
        reports = reports_for_lost_connection(spent);
        mysql_close(spent);
        log_path = general_log_path(*server);
    }

    // Runs the client on `commands` and "quit" with `options`, through `port`
    // (the server's when 0); its output from the first prompt on.
    std::string run(const std::vector<std::string>& commands, spawn_options options = {},
                    int port = 0) {
        log_from = file_size(log_path);
        sqlcon_child child = spawn_sqlcon(options);
        std::string input = login_answers(port != 0 ? port : server->port);
        for (const std::string& command : commands)
            input += command + "\n";
        send_input(child, input + "quit\n");
        close_input(child);
        EXPECT_TRUE(read_to_end(child, 120000));
        EXPECT_EQ(wait_exit(child), 0);
        EXPECT_EQ(child.errors, "");
        EXPECT_EQ(child.output.substr(0, banner.size()), banner);
        std::string rest =
            child.output.size() > banner.size() ? child.output.substr(banner.size()) : child.output;
        close_child(child);
        return rest;
    }

    // What the client sent since the last run, on its one connection.
    std::vector<std::string> sent() {
        int connections = 0;
        std::vector<std::string> statements = logged_statements(log_path, log_from, &connections);
        EXPECT_EQ(connections, 1);
        return statements;
    }

    std::string banner;
    lost_connection_reports reports;
    std::string log_path;
    size_t log_from = 0;
};

struct memory_case {
    const char* name;
    std::string statement;
    std::string before; // what the statement shows before it runs out of memory
};

void PrintTo(const memory_case& c, std::ostream* os) {
    *os << c.name;
}

class InStepOutOfMemory : public InStep, public testing::WithParamInterface<memory_case> {};

// `ulimit -v 204800`, and a result of 300 MB to store: the library gives up
// with 2008 and leaves most of the result unread on the connection.
TEST_P(InStepOutOfMemory, LaterStatementsAreNotSentIntoTheRestOfTheResult) {
    if (sanitized_build)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address space limit";
    const memory_case& c = GetParam();
    test_sql(direct, "create table instep.wide (v longtext)");
    test_sql(direct, "insert into instep.wide select repeat('x', 1000000) from mysql.seq_1_to_300");
    test_sql(direct, "create procedure instep.two() begin select 1 as first; "
                     "select * from instep.wide; end");
    std::string before = c.before;
    if (!before.empty()) {
        before = expected_descriptions(direct, "select 1 as first", false) +
                 "first \n===== \n1     \nLoaded Rows: 1\n";
    }
    spawn_options options;
    options.memory_limit = 200LL << 20;
    const std::string shown =
        run({c.statement, "select 2 as second", "select 3 as third"}, options);
    const std::string gone = reports.gone + "\n>";
    EXPECT_TRUE(same_text(shown, "\n>" + before + "Error #2008\nClient run out of memory\n\n>" +
                                     gone + gone));
    EXPECT_EQ(sent(), std::vector<std::string>{c.statement});
}

INSTANTIATE_TEST_SUITE_P(
    Results, InStepOutOfMemory,
    testing::Values(memory_case{"Stored", "select * from instep.wide", ""},
                    memory_case{"StoredAfterTheFirstResultOfACall", "call instep.two()", "first"}),
    [](const testing::TestParamInfo<memory_case>& param_info) { return param_info.param.name; });

// The link is reset (RST) at a byte offset of the server's side of a streamed
// result: the rows before it are shown whole, the statement reports the lost
// connection, and the next statement is not sent.
TEST_F(InStep, ResetLinkAtEveryOffsetEndsAtAWholeRowAndClosesTheSession) {
    const std::string query = "select seq from mysql.seq_1_to_200000";
    const std::string descriptions = expected_descriptions(direct, query, true);
    for (long long offset : {1000LL, 2000LL, 16391LL, 65536LL * 3 + 1, 500000LL}) {
        SCOPED_TRACE("reset at " + std::to_string(offset));
        fault_relay relay = start_fault_relay(server->port, {"--reset-at", std::to_string(offset)});
        const std::string shown = run({"_" + query, "select 2 as second"}, {}, relay.port);
        const std::string head = "\n>" + descriptions + "seq \n=== \n";
        ASSERT_TRUE(same_text(shown.substr(0, head.size()), head));
        const size_t loaded = shown.find("Loaded Rows: ");
        ASSERT_NE(loaded, std::string::npos) << shown.substr(0, 2000);
        const long long rows = std::stoll(shown.substr(loaded + 13));
        std::string expected = head;
        for (long long i = 1; i <= rows; ++i) {
            expected += padded_cell(std::to_string(i), 3) + "\n";
        }
        expected += "Loaded Rows: " + std::to_string(rows) + "\n" + reports.lost + "\n>" +
                    reports.gone + "\n>";
        EXPECT_TRUE(same_text(shown, expected));
        EXPECT_LT(rows, 200000);
        EXPECT_EQ(sent(), std::vector<std::string>{query});
        EXPECT_NE(relay.record().find("reset 1\n"), std::string::npos) << relay.record();
        stop_fault_relay(relay);
    }
}

} // namespace
