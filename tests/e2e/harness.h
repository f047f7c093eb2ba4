// Drives build/sqlcon as a child process: standard input and output are pipes,
// and a pseudo-terminal is its controlling terminal, so key presses for the
// pauses are typed on the pty. The shared throwaway server is the one named by
// the SQLCON_TEST_PORT environment variable (scripts/test.sh starts it); without
// it every end-to-end test skips, saying so.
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
    std::vector<std::string> args;    // process arguments after argv[0]
    bool stdin_on_pty = false;        // standard input is the terminal itself
    bool no_terminal = false;         // no controlling terminal at all
    std::vector<std::string> env;     // extra NAME=value entries; HOME=... replaces the default
    std::string binary;               // default: the sqlcon under test
    std::string stdout_path;          // standard output opened on this file, not a pipe
    std::vector<int> closed_fds;      // of 0, 1 and 2: closed when sqlcon starts
    std::vector<int> ignored_signals; // set to SIG_IGN, as a parent such as nohup does
    long long file_size_limit = -1;   // RLIMIT_FSIZE in bytes, when not -1
};

// ---- Whether the end-to-end tests can run here ----

struct server_check {
    enum { ready, skip, broken } state = ready;
    std::string reason; // what is missing or wrong, and what to do about it
};
// The shared test server: skip when SQLCON_TEST_PORT is not set, broken when
// it is set but no server answers there.
server_check check_test_server();
// Servers of a test's own besides: also skip when mariadbd or
// mariadb-install-db is not installed, and broken when SQLCON_TEST_PORT is set
// (the test command runs every test, none may skip there).
server_check check_own_servers();

// Ends the current SetUp or test: skipped, or failed when the setting is broken.
#define REQUIRE_SERVER(check)                                                                      \
    do {                                                                                           \
        const server_check sqlcon_check_ = (check);                                                \
        if (sqlcon_check_.state == server_check::skip) GTEST_SKIP() << sqlcon_check_.reason;       \
        if (sqlcon_check_.state == server_check::broken) FAIL() << sqlcon_check_.reason;           \
    } while (0)

// The shared test server.
int test_port();
const char* test_host();           // "127.0.0.1"
std::string test_sandbox_script(); // scripts/mariadb_sandbox.sh
std::string fake_server_script();  // tests/fake_server.py
std::string sqlcon_binary();

// What the pauses print: the three debug pauses, and the one before the exit
// after a refused connection.
inline const std::string begin_pause = "begin? Press any key for continue\n";
inline const std::string query_pause = "mysql_query ok... Press any key for loading\n";
inline const std::string header_pause = "header load ok... Press any key for loading data\n";
inline const std::string exit_pause = "\nPress any key for exit...";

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
// Writes `piece` to standard input over and over, as `yes` does, until the
// child ends; then as wait_exit. Standard error is kept, standard output read
// and dropped.
int feed_until_exit(sqlcon_child& child, std::string_view piece, int timeout_ms = 30000);
// What the child's descriptor `fd` refers to, as /proc shows it ("/dev/null",
// "socket:[...]", "pipe:[...]"), or "" when it is closed.
std::string descriptor_target(const sqlcon_child& child, int fd);
// Waits for the child if it still runs, checks that standard error holds
// exactly `expected_errors` (sqlcon writes nothing there in a good run, and
// sanitizer reports land there), and closes the test's ends.
void close_child(sqlcon_child& child, const std::string& expected_errors = "");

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

// A throwaway server of the test's own (for tests that kill, stop or log it).
struct own_server {
    std::string dir;
    int port = 0;
    pid_t pid = -1;
    std::vector<std::string> options; // extra mariadbd options, kept for restarts
    std::string tls;                  // the script's SANDBOX_TLS: "" (none), "on" or "wrong-name"
};
own_server start_own_server(const std::vector<std::string>& extra_options = {});
// A throwaway server offering TLS: its certificate is for 127.0.0.1 and
// localhost ("on") or for wrong.example only ("wrong-name"); the CA that
// signed it is tls_ca_file(server).
own_server start_tls_server(const std::string& tls = "on");
std::string tls_ca_file(const own_server& server);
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

// True unless SetUp skipped the test or failed: derived fixtures go on with
// their own set-up only then.
bool set_up_went_well();

// A fixture for tests on the shared server; skips without one.
class SharedServerTest : public testing::Test {
  protected:
    void SetUp() override;
};

// On the shared server: a fresh database of the test's own (dropped
// afterwards), a direct connection, and the banner sqlcon prints first.
class DatabaseTest : public SharedServerTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string db;
    std::string banner;
    MYSQL* direct = nullptr;
};

// A fixture whose suite shares one throwaway server of its own, started for
// the suite's first test with server_options() and discarded after its last;
// skips when such servers cannot be started here.
class OwnServerTest : public testing::Test {
  protected:
    static void TearDownTestSuite();
    void SetUp() override;
    virtual std::vector<std::string> server_options() const { return {}; }

    static own_server* server;
};

// On the suite's own server: a direct connection for each test, and the
// database own_database() dropped and made afresh before it.
class OwnDatabaseTest : public OwnServerTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual std::string own_database() const = 0;

    MYSQL* direct = nullptr;
};

// Server options that make it log every statement into general_log_path().
std::vector<std::string> general_log_options();
std::string general_log_path(const own_server& server);

struct log_entry {
    long thread = 0;
    std::string command; // "Connect", "Query", "Quit" ...
    std::string argument;
};
// The entries of a general log written after byte `from`. A statement that
// holds line ends goes on over the following lines.
std::vector<log_entry> read_general_log(const std::string& path, size_t from);
// The size of a file now, 0 when there is none: where the next entries start.
size_t file_size(const std::string& path);
// The statements ("Query" entries) of the connections made after byte `from`
// of the log, in order; `connections` gets how many there were.
std::vector<std::string> logged_statements(const std::string& path, size_t from, int* connections);

// The client's error report ("Error #<number>\n<text>\n") for a statement that
// fails on `connection`; fails the test when it succeeds.
std::string error_report_for(MYSQL* connection, const std::string& statement);
std::string error_report_for(const std::string& statement); // on a fresh direct connection
// The reports of the two errors the client library raises for a connection the
// server has ended: "lost" for the statement that finds it so, "gone" for every
// statement after. Worked out by ending `connection` (spent afterwards).
struct lost_connection_reports {
    std::string lost; // CR_SERVER_LOST
    std::string gone; // CR_SERVER_GONE_ERROR
};
lost_connection_reports reports_for_lost_connection(MYSQL* connection);

// A port on 127.0.0.1 where nothing listens.
int refused_port();

// The settings of the child's terminal, read on the slave side.
termios terminal_settings(const sqlcon_child& child);
// Waits until the terminal's local flags in `mask` are all set (`set`) or all
// clear; true when that happened within the timeout.
bool wait_local_flags(sqlcon_child& child, tcflag_t mask, bool set, int timeout_ms = 10000);
// Reads what the terminal side shows until `marker` has appeared after `from`
// (an offset into child.terminal): the pty echoes input a little after it was
// written, also after the child has ended. True when it appeared in time.
bool read_terminal_until(sqlcon_child& child, std::string_view marker, int timeout_ms = 10000,
                         size_t from = 0);

// Waits until `connection`'s process list shows a statement that starts with
// `start`; true when one showed within the timeout.
bool wait_statement_running(MYSQL* connection, const std::string& start, int timeout_ms = 60000);
// Waits until `query` on `connection` gives a value other than "0".
bool wait_nonzero(MYSQL* connection, const std::string& query, int timeout_ms = 60000);

// Checks `condition` until it holds (true) or the deadline passes (false).
// For states that no descriptor announces (a screen, the processlist, a
// terminal's settings), looked at again every 20 ms.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 60000);

// Creates table `name` with `columns` and, unless `rows` is empty, fills it
// with `rows` ("(1, 'a'), (2, NULL)"); fails the test on error.
void make_table(MYSQL* connection, const std::string& name, const std::string& columns,
                const std::string& rows = "");
// <db>.t (id INT PRIMARY KEY, name VARCHAR(20)) holding (1, 'alice') and
// (2, NULL): a NULL, and values shorter and longer than their column name.
void make_names_table(MYSQL* connection, const std::string& db);

// ---- Files, folders, time and commands ----

// Milliseconds on the monotonic clock.
long long now_ms();
// A new folder /tmp/<stem>-XXXXXX; the test removes it with remove_tree.
std::string make_temp_dir(const char* stem);
// The whole content of a file, "" when there is none.
std::string read_file(const std::string& path);
// Makes the file hold exactly `bytes`; fails the test when it cannot.
void write_file(const std::string& path, const std::string& bytes);
// What a shell command prints on standard output.
std::string command_output(const std::string& shell_command);
// The lines of `text`, without their line ends; a last line without one counts.
std::vector<std::string> split_lines(const std::string& text);
// The bytes as hexadecimal digits, for x'...' literals.
std::string hex(std::string_view bytes);

// A new folder holding `options` as its my.cnf, for MYSQL_HOME.
std::string option_file_folder(const std::string& options);

// How a run of sqlcon ended.
struct client_run {
    int status = -1;
    std::string output;
    std::string errors;
    std::string option_file; // its path while it ran, "" for none
};
// Runs sqlcon without a terminal, with `options` as the option file in
// MYSQL_HOME (none when empty) and `input` on standard input; reads all output
// and waits. Standard error is given back for the caller to check; without a
// terminal a refused connection ends without waiting for a key.
client_run run_with_option_file(const std::string& options, const std::string& input);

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

// One cell as the client lays it out: the text, then spaces up to the column's
// width and one more; `columns` is what the text takes on the screen (its
// bytes, when not given).
std::string padded_cell(const std::string& text, size_t width, size_t columns);
std::string padded_cell(const std::string& text, size_t width);

// The whole listing the client prints for the result of `query`, worked out
// from the library's fields and rows on a direct connection fetched the same
// way: each cell shown whole, zero bytes too ("(null)" for NULL), through
// the KOI8-R table when `converted`, padded to its column's width and one space;
// a column is as wide as its name and, when stored, its longest value.
struct expected_result {
    std::string head; // descriptions, empty line, header and separator
    std::string rows; // the row lines and "Loaded Rows: <n>\n"
    std::string whole() const { return head + rows; }
};
expected_result expected_listing(MYSQL* connection, const std::string& query, bool streaming,
                                 bool converted = false);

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

// ---- The fake server (tests/fake_server.py) ----

// One fake server, in a folder of its own that also holds its record.
struct fake_server {
    pid_t pid = -1;
    int port = 0;
    std::string dir;

    std::string record() const { return read_file(dir + "/record"); }
};
// Starts the fake with its mode and options ("switch", "--method", "dialog")
// and waits until it listens; fails the test when it does not.
fake_server start_fake_server(const std::vector<std::string>& arguments);
void stop_fake_server(fake_server& server);
// Waits until the record is `expected`: the fake writes what it saw once the
// client has gone, which may be after the client's exit.
testing::AssertionResult record_becomes(const fake_server& server, const std::string& expected,
                                        int timeout_ms = 10000);
// A new folder holding a self-signed cert.pem and its key.pem, for a fake
// that offers TLS (--tls).
std::string fake_tls_folder();
