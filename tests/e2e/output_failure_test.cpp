// A write to standard output that fails ends the run at once: the result being
// read is abandoned, no further command is read or run, and the exit status
// says so: 1 with one line "sqlcon: write error: <reason>" on standard error,
// or 141 (as a shell reports a process ended by SIGPIPE) and nothing printed
// when the reader has gone on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

// The general log shows which statements the client sent, and which it did not.
class OutputFailure : public OwnDatabaseTest {
  protected:
    std::vector<std::string> server_options() const override { return general_log_options(); }
    std::string own_database() const override { return "output"; }
    void SetUp() override {
        OwnDatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        make_table(direct, "output.t", "id int");
        log_path = general_log_path(*server);
        log_from = file_size(log_path);
    }
    std::string rows() {
        return test_sql_value(direct, "select group_concat(id order by id) from output.t");
    }
    // The statements the client sent since SetUp.
    std::vector<std::string> sent() {
        int connections = 0;
        std::vector<std::string> statements = logged_statements(log_path, log_from, &connections);
        EXPECT_LE(connections, 1);
        return statements;
    }

    std::string log_path;
    size_t log_from = 0;
};

const std::string no_space = "sqlcon: write error: No space left on device\n";

// `yes 'select 1' | sqlcon > /dev/full`: the input never ends, so only the
// failed write can end the run.
TEST_F(OutputFailure, FullDeviceEndsTheRunAtTheFirstFailedWrite) {
    spawn_options options;
    options.stdout_path = "/dev/full";
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, login_answers(server->port));
    EXPECT_EQ(feed_until_exit(child, "select 1\n", 20000), 1);
    close_child(child, no_space);
}

TEST_F(OutputFailure, FullDeviceWithAShortInputIsNoSuccess) {
    spawn_options options;
    options.stdout_path = "/dev/full";
    options.args = {"insert into output.t values (1)"};
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, login_answers(server->port) + "insert into output.t values (2)\nquit\n");
    close_input(child);
    EXPECT_TRUE(read_to_end(child));
    EXPECT_EQ(wait_exit(child), 1);
    close_child(child, no_space);
    // The prompts are written before their answers are read: the first of
    // them already fails, before any connection.
    EXPECT_EQ(rows(), "NULL");
    EXPECT_TRUE(sent().empty());
}

// Output to a file that stops taking bytes (a file size limit, with SIGXFSZ
// ignored so that the write fails with EFBIG) once everything up to a point
// has been written.
struct size_limit_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;        // after the login answers; standard input stays open
    std::string after_banner; // the output that still fits, after the banner
};

void PrintTo(const size_limit_case& c, std::ostream* os) {
    *os << c.name;
}

class OutputFailureSizeLimit : public OutputFailure,
                               public testing::WithParamInterface<size_limit_case> {};

TEST_P(OutputFailureSizeLimit, OnlyTheCommandsBeforeTheFailedWriteRun) {
    const size_limit_case& c = GetParam();
    const std::string dir = make_temp_dir("sqlcon-output");
    const std::string fits = expected_banner(direct->server_capabilities) + c.after_banner;
    spawn_options options;
    options.args = c.args;
    options.stdout_path = dir + "/out";
    options.ignored_signals = {SIGXFSZ};
    options.file_size_limit = static_cast<long long>(fits.size());
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, login_answers(server->port) + c.input);
    // Standard input stays open: only the failed write can end the run.
    EXPECT_TRUE(read_to_end(child, 10000));
    EXPECT_EQ(wait_exit(child, 10000), 1);
    close_child(child, "sqlcon: write error: File too large\n");
    EXPECT_EQ(read_file(options.stdout_path), fits);
    EXPECT_EQ(rows(), "1");
    EXPECT_EQ(sent(), std::vector<std::string>{"insert into output.t values (1)"});
    remove_tree(dir);
}

INSTANTIATE_TEST_SUITE_P(
    FileSize, OutputFailureSizeLimit,
    testing::Values(
        // The result of the first command does not fit: the second never runs.
        size_limit_case{"NextCommandNeverRuns",
                        {},
                        "insert into output.t values (1)\ninsert into output.t values (2)\n",
                        "\n>"},
        // Everything fits but the echo of the last argument, which only the
        // last flush at exit writes out.
        size_limit_case{"LastFlushAtExit",
                        {"insert into output.t values (1)", "quit"},
                        "insert into output.t values (2)\n",
                        "\n>insert into output.t values (1)\nOk\nAffected Rows: 1\n\n>"}),
    [](const testing::TestParamInfo<size_limit_case>& param_info) {
        return param_info.param.name;
    });

struct closed_pipe_case {
    const char* name;
    std::string command;
};

void PrintTo(const closed_pipe_case& c, std::ostream* os) {
    *os << c.name;
}

class OutputFailureClosedPipe : public OutputFailure,
                                public testing::WithParamInterface<closed_pipe_case> {};

// `sqlcon < script | head`: the reader goes after the first rows. The rows left
// are not fetched (a streamed result is abandoned with its connection), the
// rest of the script never runs, and nothing is printed.
TEST_P(OutputFailureClosedPipe, ReaderGoneEndsTheRunAtOnce) {
    const closed_pipe_case& c = GetParam();
    sqlcon_child child = spawn_sqlcon();
    send_input(child, login_answers(server->port) + c.command +
                          "\ninsert into output.t values (1)\nselect 'after'\n");
    ASSERT_TRUE(read_until(child, "\n1000 ", 60000)) << child.output.substr(0, 2000);
    close(child.stdout_fd);
    child.stdout_fd = -1;
    EXPECT_EQ(wait_exit(child, 2000), 141) << "did not end within 2 s of the pipe closing";
    EXPECT_TRUE(read_to_end(child));
    close_child(child);
    EXPECT_EQ(rows(), "NULL");
    const std::string statement = c.command[0] == '_' ? c.command.substr(1) : c.command;
    EXPECT_EQ(sent(), std::vector<std::string>{statement});
}

INSTANTIATE_TEST_SUITE_P(
    Results, OutputFailureClosedPipe,
    testing::Values(
        closed_pipe_case{"StreamedTwentyMillionRows", "_select seq from mysql.seq_1_to_20000000"},
        closed_pipe_case{"StoredMillionRows", "select seq from mysql.seq_1_to_1000000"}),
    [](const testing::TestParamInfo<closed_pipe_case>& param_info) {
        return param_info.param.name;
    });

// `sqlcon | head` from a parent that ignores SIGPIPE: the write fails with
// EPIPE instead of the signal ending the process at once, and the rest of a
// streamed result is still not read before the run ends. Each row the server makes counts itself in
// a table that no rollback undoes.
TEST_F(OutputFailure, AStreamedResultIsNotReadOnAfterAFailedWriteWithSigpipeIgnored) {
    const int total = 200000;
    test_sql(direct, "create table output.made (n int) engine=Aria");
    test_sql(direct, "insert into output.made values (0)");
    test_sql(direct, "create function output.counted(v int) returns int modifies sql data "
                     "begin update output.made set n = n + 1; return v; end");
    spawn_options options;
    options.ignored_signals = {SIGPIPE};
    sqlcon_child child = spawn_sqlcon(options);
    send_input(child, login_answers(server->port) +
                          "_select output.counted(seq), repeat('x', 2000) from "
                          "mysql.seq_1_to_" +
                          std::to_string(total) + "\nselect 'after'\n");
    ASSERT_TRUE(read_until(child, "\n100 ", 60000)) << child.output.substr(0, 2000);
    close(child.stdout_fd);
    child.stdout_fd = -1;
    // Ended as the reader's going ends a process, and nothing printed.
    EXPECT_EQ(wait_exit(child, 60000), 141);
    close_child(child);
    // The server stops making rows once the connection has gone.
    EXPECT_TRUE(wait_until(
        [&] {
            return test_sql_value(direct, "select count(*) from information_schema.processlist "
                                          "where info like '%output.counted%' and id <> "
                                          "connection_id()") == "0";
        },
        60000));
    EXPECT_LT(std::stoi(test_sql_value(direct, "select n from output.made")), total);
    // The function's own statements are logged too; the script's next one is not.
    const std::vector<std::string> statements = sent();
    EXPECT_EQ(std::find(statements.begin(), statements.end(), "select 'after'"), statements.end());
}

} // namespace
