// Drives build/sqlcon as a child process: standard input and output are pipes,
// and a pseudo-terminal is its controlling terminal, so key presses for the
// pauses are typed on the pty. A throwaway server is reached through the
// SQLCON_TEST_PORT environment variable, or started for the test binary.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct sqlcon_child {
    pid_t pid = -1;
    int stdin_fd = -1;    // write end of the child's standard input (-1 when it is the pty)
    int stdout_fd = -1;   // read end of the child's standard output
    int stderr_fd = -1;   // read end of the child's standard error
    int pty_master = -1;  // the terminal side the test types on
    int pty_slave = -1;   // kept open by the test, for reading the terminal's settings
    std::string output;   // standard output read so far
    std::string errors;   // standard error read so far
    std::string terminal; // what the terminal side showed (echo, line ends)
};

struct spawn_options {
    std::vector<std::string> args; // process arguments after argv[0]
    bool stdin_on_pty = false;     // standard input is the terminal itself
    bool no_terminal = false;      // no controlling terminal at all
    std::vector<std::string> env;  // extra NAME=value entries
    std::string binary;            // default: the sqlcon under test
};

// The throwaway server for this test binary.
int test_port();
const char* test_host();           // "127.0.0.1"
std::string test_sandbox_script(); // scripts/mariadb_sandbox.sh
std::string sqlcon_binary();

// The four start-up answers for the test server: host, port, "root", empty password.
std::string login_answers();
std::string login_answers(int port);

sqlcon_child spawn_sqlcon(const spawn_options& options);
sqlcon_child spawn_sqlcon(std::vector<std::string> args = {});

void send_input(sqlcon_child& child, std::string_view bytes); // to standard input
void close_input(sqlcon_child& child);
void send_key(sqlcon_child& child, std::string_view bytes); // typed on the pty

// Reads standard output until `marker` has appeared after `from` (an offset into
// child.output), or the timeout passes. True when it appeared.
bool read_until(sqlcon_child& child, std::string_view marker, int timeout_ms = 10000,
                size_t from = 0);
// True when no output at all arrives for `ms` milliseconds (the child waits).
bool stays_quiet(sqlcon_child& child, int ms);
// Reads standard output and error to their end. False on timeout.
bool read_to_end(sqlcon_child& child, int timeout_ms = 30000);
// Waits for the child; its exit status, or 128 + signal, or -1 on timeout (then killed).
int wait_exit(sqlcon_child& child, int timeout_ms = 30000);
void close_child(sqlcon_child& child);

// Runs sqlcon with `input` on standard input (closed afterwards), reads all output
// and waits for it. Returns the exit status; the output is in child.output.
int run_sqlcon(sqlcon_child& child, std::string_view input, std::vector<std::string> args = {});

// Everything sqlcon prints from the start to the first command prompt, for
// the given capability flags.
std::string expected_banner(unsigned long capabilities);

// A direct connection to the test server through the client library.
MYSQL* test_connect();
// Runs statements on a direct connection; fails the test on error.
void test_sql(MYSQL* connection, const std::string& statement);
std::string test_sql_value(MYSQL* connection, const std::string& query);

// A throwaway server of the test's own (for tests that kill or stop it).
struct own_server {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
    std::vector<std::string> options; // extra mariadbd options, kept for restarts
};
own_server start_own_server(const std::vector<std::string>& extra_options = {});
void restart_own_server(own_server& server);
void stop_own_server(own_server& server);

// ---- Helpers for the client's end-to-end tests ----

// The capability flags the test server announces to a direct connection.
unsigned long server_capabilities();

// A database name of the running test's own, unique across processes.
std::string test_database_name();
// Drops and creates that database on a direct connection; returns its name.
std::string fresh_test_database();
void drop_test_database();

// A fixture for tests on the shared server: a fresh database of the test's own
// (dropped afterwards), a direct connection, and the banner sqlcon prints first.
class DatabaseTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string db;
    std::string banner;
    MYSQL* direct = nullptr;
};

// The client's error report ("Error #<number>\n<text>\n") for a statement that
// fails on `connection`; fails the test when it succeeds.
std::string error_report_for(MYSQL* connection, const std::string& statement);
std::string error_report_for(const std::string& statement); // on a fresh direct connection

// A port on 127.0.0.1 where nothing listens.
int refused_port();

// The settings of the child's terminal, read on the slave side.
termios terminal_settings(const sqlcon_child& child);
// Waits until the terminal's local flags in `mask` are all set (`set`) or all
// clear; true when that happened within the timeout.
bool wait_local_flags(sqlcon_child& child, tcflag_t mask, bool set, int timeout_ms = 10000);
// Reads what the terminal side shows for `ms` milliseconds: the pty echoes input
// a little after it was written, also after the child has ended.
void settle_terminal(sqlcon_child& child, int ms = 200);

// ---- Helpers for the fault and bad-input tests ----

// Hands each piece of standard output to `sink` instead of keeping it in
// child.output, so that huge listings need no memory; standard error is still
// kept. Stops when `sink` returns true (then true) or the output ends or the
// timeout passes (then false).
bool read_into(sqlcon_child& child, const std::function<bool(std::string_view)>& sink,
               int timeout_ms = 120000);

// wait_exit, also giving the child's resource usage as wait4 reports it.
int wait_exit_with_usage(sqlcon_child& child, rusage* usage, int timeout_ms = 30000);

// A direct connection to a server of the test's own; fails the test on error.
MYSQL* connect_own(const own_server& server);

// The column descriptions the client prints for `query` ("FieldCount: ..." up
// to the empty line before the header), worked out from the library's fields on
// a direct connection, stored or streamed.
std::string expected_descriptions(MYSQL* connection, const std::string& query, bool streaming);

// A test's own server stopped and its folder removed.
void discard_own_server(own_server& server);
// Removes a folder the test made, with everything in it.
void remove_tree(const std::string& dir);

// Equality of two long texts; a failure shows where they first differ.
testing::AssertionResult same_text(const std::string& actual, const std::string& expected);

// KOI8-R to code page 866 byte by byte, from an oracle of its own: glibc's iconv
// for the characters both code pages have, and the eight substitutes for those
// code page 866 lacks.
std::string koi8r_to_cp866_reference(const std::string& text);
