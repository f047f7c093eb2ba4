// Drives build/sqlcon as a child process: standard input and output are pipes,
// and a pseudo-terminal is its controlling terminal, so key presses for the
// pauses are typed on the pty.
#pragma once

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
    bool stdout_on_pty = false;       // standard output too (an interactive session): its
                                      // bytes are in `terminal`
    int pty_columns = 0;              // the terminal's width, when not 0
    bool no_terminal = false;         // no controlling terminal at all
    std::vector<std::string> env;     // extra NAME=value entries; HOME=... replaces the default
    std::string binary;               // default: the sqlcon under test
    std::string stdout_path;          // standard output opened on this file, not a pipe
    std::vector<int> closed_fds;      // of 0, 1 and 2: closed when sqlcon starts
    std::vector<int> ignored_signals; // set to SIG_IGN, as a parent such as nohup does
    long long file_size_limit = -1;   // RLIMIT_FSIZE in bytes, when not -1
    long long memory_limit = -1;      // RLIMIT_AS in bytes (ulimit -v), when not -1
};

// The build runs under AddressSanitizer (the test command's second build):
// sqlcon then needs far more memory, and no address space limit fits it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#elif defined(__has_feature)
constexpr bool sanitized_build = __has_feature(address_sanitizer);
#else
constexpr bool sanitized_build = false;
#endif

// The sqlcon under test: SQLCON_BIN when set, else the one this build made.
std::string sqlcon_binary();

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

// ---- Huge outputs and resource usage ----

// Hands each piece of standard output to `sink` instead of keeping it in
// child.output, so that huge listings need no memory; standard error is still
// kept. Stops when `sink` returns true (then true) or the output ends or the
// timeout passes (then false).
bool read_into(sqlcon_child& child, const std::function<bool(std::string_view)>& sink,
               int timeout_ms = 120000);

// wait_exit, also giving the child's resource usage as wait4 reports it.
int wait_exit_with_usage(sqlcon_child& child, rusage* usage, int timeout_ms = 30000);

// ---- The terminal side ----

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

// ---- Runs with an option file ----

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
