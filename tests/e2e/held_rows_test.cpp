// Rows that arrived reach a pipe while the server stays quiet, not only when
// the output buffer fills; output stops at the end of a row; and a signal
// that ends the run still writes the whole rows held. The server sends a
// whole first result and then sits in a sleep, so what the client holds is
// known exactly.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "harness.h"

namespace {

const std::string rows_query = "select seq, repeat('x', 20) pad from mysql.seq_1_to_3000";

// The client's main thread sits in a wait on a descriptor (its socket).
bool waits_in_poll(pid_t pid) {
    const std::string id = std::to_string(pid);
    return read_file("/proc/" + id + "/task/" + id + "/wchan").find("poll") != std::string::npos;
}

class HeldRows : public OwnDatabaseTest {
  protected:
    std::string own_database() const override { return "held"; }
    void SetUp() override {
        OwnDatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        test_sql(direct, "create procedure held.rows_then_wait() begin " + rows_query +
                             "; select sleep(60) s; end");
        banner = expected_banner(direct->server_capabilities);
        // About 81 kB: more than the client's 64 KiB buffer holds.
        listing = "\n>" + expected_listing(direct, rows_query, false).whole();
    }

    sqlcon_child start_waiting_client() {
        sqlcon_child child = spawn_sqlcon();
        send_input(child, login_answers(server->port) + "call held.rows_then_wait()\n");
        EXPECT_TRUE(wait_statement_running(direct, "select sleep(60)"));
        return child;
    }

    void end_sleep() {
        const std::string id = test_sql_value(direct, "select max(id) from "
                                                      "information_schema.processlist "
                                                      "where info like 'select sleep(60)%'");
        if (id != "NULL" && !id.empty()) test_sql(direct, "kill query " + id);
    }

    std::string banner;
    std::string listing; // the first result, as the client shows it
};

TEST_F(HeldRows, RowsGoOutWhileTheServerIsQuiet) {
    sqlcon_child child = start_waiting_client();
    // The buffer is far from full: only the wait on a quiet server writes it out.
    EXPECT_TRUE(read_until(child, "Loaded Rows: 3000\n", 10000, banner.size()))
        << child.output.size();
    EXPECT_EQ(test_sql_value(direct, "select count(*) from information_schema.processlist "
                                     "where info like 'select sleep(60)%'"),
              "1")
        << "the rows came only when the statement ended";
    EXPECT_TRUE(same_text(child.output, banner + listing));
    end_sleep();
    send_input(child, "quit\n");
    EXPECT_TRUE(read_to_end(child));
    EXPECT_EQ(wait_exit(child), 0);
    close_child(child);
}

// SIGTERM while the client waits on the quiet server and holds the end of
// the first result: the handler writes what is held. The client is stopped
// once it waits, so that what it has written out by then can be looked at; a
// run in which the wait had already written everything (the stop came late)
// proves nothing and is run again.
TEST_F(HeldRows, WholeRowsHeldAreWrittenWhenASignalEndsTheRun) {
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        sqlcon_child child = start_waiting_client();
        // Read meanwhile, so that the client never waits on its output.
        EXPECT_TRUE(wait_until([&] {
            stays_quiet(child, 20);
            return waits_in_poll(child.pid);
        }));
        ASSERT_EQ(kill(child.pid, SIGSTOP), 0);
        stays_quiet(child, 300);
        const std::string written = child.output;
        if (written.find("Loaded Rows: 3000\n") == std::string::npos) {
            shown = true;
            // One buffer was written when it filled: it ends at a row's end.
            EXPECT_GT(written.size(), banner.size() + 2);
            EXPECT_EQ(written.back(), '\n') << written.substr(written.size() - 40);
        }
        ASSERT_EQ(kill(child.pid, SIGTERM), 0);
        ASSERT_EQ(kill(child.pid, SIGCONT), 0);
        EXPECT_TRUE(read_to_end(child));
        EXPECT_EQ(wait_exit(child), 128 + SIGTERM);
        EXPECT_TRUE(same_text(child.output, banner + listing));
        close_child(child);
        end_sleep();
    }
    EXPECT_TRUE(shown) << "every time, the quiet wait had written the rows before the stop";
}

} // namespace
