/*
 * Runs the client as a child process on pipes and a pseudo-terminal, and works out over a direct
 * connection what it should print. spawn_sqlcon fills a sqlcon_child, whose descriptors and
 * collected text the sending, reading and waiting helpers share; -1 marks a descriptor that is
 * closed and a pid that is already reaped. The usual order is spawn, send, close the input, read
 * to the end, wait for the exit, close_child. Further helpers start and stop throwaway or scripted
 * servers, and the fixtures tie servers and databases to set-up and tear-down.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <errmsg.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <poll.h>
#include <pty.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// mkdtemp writes the chosen name over the X characters, so it gets a writable copy that ends in a
// zero byte. A failure ends the whole test binary, so a caller has no error value to check for.
std::string make_temp_dir(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    return buf.data();
}

namespace {

// Appends by the count fread returns, so zero bytes in the stream are kept. A read error ends the
// loop just as the end of the stream does.
std::string read_stream(FILE* f) {
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

} // namespace

std::string read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    std::string out = read_stream(f);
    fclose(f);
    return out;
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        ADD_FAILURE() << "could not write " << path;
    if (f != nullptr) fclose(f);
}

// The exit status that pclose returns is dropped: a command that fails without printing looks the
// same as one that had nothing to print.
std::string command_output(const std::string& shell_command) {
    FILE* p = popen(shell_command.c_str(), "r");
    if (p == nullptr) return "";
    std::string out = read_stream(p);
    pclose(p);
    return out;
}

// "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a": after the last line end `at` equals
// the size and the loop stops, so no empty line is added. An empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        // A plain char can be negative, and shifting it would give a negative index into digits.
        // As unsigned, byte 0xE1 gives 14 and 1, so "E1".
        auto c = static_cast<unsigned char>(byte);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

namespace {

// Nothing is special inside single quotes except the quote itself, so that one closes the string,
// adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// HOME for every child: empty, so no ~/.my.cnf of the developer reaches the client.
std::string* home_dir = nullptr;

// Runs from atexit, when the tests are over, so a failure goes to standard error and not to gtest.
// home_dir is not deleted before that, so its path is still there to read.
void remove_child_home() {
    std::string cmd = "rm -rf " + shell_quote(*home_dir);
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", home_dir->c_str());
}

// The first child spawned makes the folder and later ones share it, so a file that one child
// leaves in HOME is seen by the next. The removal is registered once, together with the folder.
const std::string& child_home() {
    if (home_dir == nullptr) {
        home_dir = new std::string(make_temp_dir("sqlcon-home"));
        atexit(remove_child_home);
    }
    return *home_dir;
}

// Reads what is there on the child's pipes; false when both are at their end.
bool pump(sqlcon_child& child, int timeout_ms) {
    pollfd fds[2];
    int count = 0;
    if (child.stdout_fd >= 0) fds[count++] = {child.stdout_fd, POLLIN, 0};
    if (child.stderr_fd >= 0) fds[count++] = {child.stderr_fd, POLLIN, 0};
    if (count == 0) return false;
    int ready = poll(fds, static_cast<nfds_t>(count), timeout_ms);
    // A timeout or an interrupted poll also returns true: the result says that a pipe is still
    // open, not that bytes came. Callers keep their own deadline for that reason.
    if (ready <= 0) return true;
    for (int i = 0; i < count; ++i) {
        // Any event leads to a read, a hang-up without data too: the read then returns 0, and that
        // is how the end of a pipe is noticed and its descriptor set to -1.
        if (fds[i].revents == 0) continue;
        char buf[65536];
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        bool is_stdout = fds[i].fd == child.stdout_fd;
        if (n > 0) {
            (is_stdout ? child.output : child.errors).append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(fds[i].fd);
            (is_stdout ? child.stdout_fd : child.stderr_fd) = -1;
        }
    }
    return true;
}

// Reads what the terminal side shows (echo) into child.terminal, so the pty never fills up.
void drain_pty(sqlcon_child& child) {
    if (child.pty_master < 0) return;
    char buf[4096];
    for (;;) {
        // The master end is a blocking descriptor, so each read comes after a poll with a timeout
        // of zero. Without it, a quiet terminal would stop the caller here.
        pollfd p{child.pty_master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = read(child.pty_master, buf, sizeof buf);
        if (n <= 0) return;
        child.terminal.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

std::string test_sandbox_script() {
    return SQLCON_SOURCE_DIR "/scripts/mariadb_sandbox.sh";
}

std::string fake_server_script() {
    return SQLCON_SOURCE_DIR "/tests/fake_server.py";
}

std::string sqlcon_binary() {
    // The environment variable wins over the path compiled into the tests, so the same test binary
    // can be run against another build of the client.
    if (const char* bin = getenv("SQLCON_BIN")) return bin;
    return SQLCON_BINARY;
}

const char* test_host() {
    return "127.0.0.1";
}

namespace {

const char* const no_server_advice =
    "SQLCON_TEST_PORT is not set: no test server. Run bash scripts/test.sh, which starts one "
    "and runs every test, or start one (bash scripts/mariadb_sandbox.sh start DIR) and set "
    "SQLCON_TEST_PORT to the port in DIR/port";

// The port in SQLCON_TEST_PORT; 0 when it is not set, -1 when it is no port.
int configured_port() {
    const char* text = getenv("SQLCON_TEST_PORT");
    if (text == nullptr) return 0;
    char* end = nullptr;
    long port = strtol(text, &end, 10);
    // `end == text` catches a text without digits, and `*end` catches what follows the number:
    // "3306x" stops at the x and gives -1. "70000" is a number but over 65535, so it gives -1 too.
    if (end == text || *end != '\0' || port <= 0 || port > 65535) return -1;
    return static_cast<int>(port);
}

// True when `name` is an executable file in one of the folders of PATH.
bool on_path(const char* name) {
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t at = 0;
    for (;;) {
        size_t end = folders.find(':', at);
        // The last folder has no colon after it, so substr takes everything up to the end. An
        // empty entry, as in "/usr/bin::/bin", is passed over instead of meaning the current
        // folder.
        std::string folder = folders.substr(at, end == std::string::npos ? end : end - at);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) return false;
        at = end + 1;
    }
}

} // namespace

// An unset port gives skip, but a port that is set and unusable gives broken, so a run meant to
// have a server is told apart from one that has none. When root can connect, the result is
// returned as it was constructed.
server_check check_test_server() {
    // Asked once per test binary: the answer does not change while it runs.
    static const server_check check = [] {
        server_check result;
        int port = configured_port();
        if (port == 0) return server_check{server_check::skip, no_server_advice};
        if (port < 0)
            return server_check{server_check::broken, std::string("SQLCON_TEST_PORT=") +
                                                          getenv("SQLCON_TEST_PORT") +
                                                          " is not a port number"};
        MYSQL* probe = mysql_init(nullptr);
        if (probe == nullptr) return server_check{server_check::broken, "mysql_init failed"};
        if (mysql_real_connect(probe, test_host(), "root", "", nullptr, static_cast<unsigned>(port),
                               nullptr, 0) == nullptr) {
            // The message belongs to the handle, so it is copied into the reason before
            // mysql_close frees it.
            result = {server_check::broken,
                      "SQLCON_TEST_PORT=" + std::to_string(port) +
                          " is set, but root cannot connect there: " + mysql_error(probe)};
        }
        mysql_close(probe);
        return result;
    }();
    return check;
}

// With all three programs on PATH the answer is that of the shared server. If one is missing, the
// state depends on whether a shared port was configured: skip without one, broken with one, even
// when that server answers.
server_check check_own_servers() {
    server_check shared = check_test_server();
    std::string missing;
    for (const char* program : {"mariadbd", "mariadb-install-db", "mariadb-admin"})
        if (!on_path(program)) missing += std::string(missing.empty() ? "" : ", ") + program;
    if (missing.empty()) return shared;
    std::string reason = "these tests start servers of their own, but " + missing +
                         " is not installed (bash scripts/install_deps.sh installs it)";
    if (shared.state == server_check::skip)
        return {server_check::skip, reason + "; " + shared.reason};
    return {server_check::broken, "SQLCON_TEST_PORT is set, so every test must run: " + reason};
}

// ADD_FAILURE records the failure but does not leave the function, so the caller still gets 0 or
// -1 back and goes on.
int test_port() {
    int port = configured_port();
    if (port <= 0) ADD_FAILURE() << "test_port() without a test server: " << no_server_advice;
    return port;
}

// Answers the four prompts in order: host, port, user and password. The last line is empty because
// root has no password here, and its line end is still needed to answer the prompt.
std::string login_answers(int port) {
    return std::string(test_host()) + "\n" + std::to_string(port) + "\nroot\n\n";
}

std::string login_answers() {
    return login_answers(test_port());
}

sqlcon_child spawn_sqlcon(std::vector<std::string> args) {
    spawn_options options;
    options.args = std::move(args);
    return spawn_sqlcon(options);
}

// Records a test failure and returns before the fork when a terminal, pipe or output file cannot
// be opened. Otherwise the parent keeps both ends of the terminal and its own ends of the pipes,
// which close_child closes later.
sqlcon_child spawn_sqlcon(const spawn_options& options) {
    sqlcon_child child;
    int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
    if (openpty(&child.pty_master, &child.pty_slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << strerror(errno);
        return child;
    }
    if ((!options.stdin_on_pty && pipe(in_pipe) != 0) || pipe(out_pipe) != 0 ||
        pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return child;
    }
    int out_file = -1;
    if (!options.stdout_path.empty()) {
        out_file = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out_file < 0) {
            ADD_FAILURE() << "open " << options.stdout_path << ": " << strerror(errno);
            return child;
        }
    }
    std::string binary = options.binary.empty() ? sqlcon_binary() : options.binary;
    std::vector<std::string> argv_text{binary};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    // The arrays hold pointers into argv_text and env_text, so neither vector may change once its
    // array is built. Both are complete before the fork, which leaves the child nothing to
    // allocate before execve.
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + child_home();
    std::vector<std::string> env_text;
    // An entry of options.env replaces the default of the same name.
    auto add_default = [&](const std::string& entry) {
        // The name is taken with its equals sign, so "PATH=" is replaced by a given "PATH=/x" but
        // not by "PATHS=/x".
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& given : options.env)
            if (given.compare(0, name.size(), name) == 0) return;
        env_text.push_back(entry);
    };
    for (const std::string& entry :
         {home, std::string("PATH=/usr/bin:/bin"), std::string("LANG=C")})
        add_default(entry);
    // The child's environment is built from nothing, so sanitizer settings of the test run reach
    // it only by being copied here.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(keep)) add_default(std::string(keep) + "=" + v);
    env_text.insert(env_text.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // Only the leader of a session without a terminal can take one with TIOCSCTTY, so setsid
        // comes first. With no_terminal the child stays without a controlling terminal, and
        // opening /dev/tty fails.
        setsid();
        if (!options.no_terminal) ioctl(child.pty_slave, TIOCSCTTY, 0);
        dup2(options.stdin_on_pty ? child.pty_slave : in_pipe[0], STDIN_FILENO);
        dup2(out_file >= 0 ? out_file : out_pipe[1], STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // Comes after the dup2 calls, which still need the originals. It also closes the child's
        // copy of the writing end of its own input pipe: with that open, the child would never see
        // the end of its input.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        // Done after 0, 1 and 2 are in place, so a test can also start the client with a standard
        // descriptor closed.
        for (int fd : options.closed_fds)
            close(fd);
        // send_input and feed_until_exit ignore SIGPIPE in the test process, and an ignored signal
        // stays ignored across fork and execve. The default is restored first, so that
        // ignored_signals can still name SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        for (int signal_number : options.ignored_signals)
            signal(signal_number, SIG_IGN);
        if (options.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
            // Status 126 says that the limit could not be set and 127 that the program could not
            // be started, so a test can tell these from the client's own status.
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the atexit handlers copied from the test process; with exit, this child
        // would remove the HOME folder that the others share.
        _exit(127);
    }
    child.pid = pid;
    if (!options.stdin_on_pty) {
        close(in_pipe[0]);
        child.stdin_fd = in_pipe[1];
    }
    if (out_file >= 0) close(out_file);
    // While the parent held these writing ends, reads from the pipes would never reach their end.
    // With stdout_path set nobody writes to the output pipe, so stdout_fd reaches its end without
    // data.
    close(out_pipe[1]);
    close(err_pipe[1]);
    child.stdout_fd = out_pipe[0];
    child.stderr_fd = err_pipe[0];
    return child;
}

void send_input(sqlcon_child& child, std::string_view bytes) {
    // With SIGPIPE ignored, writing to a child that has exited fails with an error the loop can
    // handle, instead of ending the test process.
    signal(SIGPIPE, SIG_IGN);
    // stdin_fd is -1 when the child reads from its terminal, and the bytes are then typed into the
    // master end. The same happens after close_input.
    int fd = child.stdin_fd >= 0 ? child.stdin_fd : child.pty_master;
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // Happens on a non-blocking descriptor whose buffer is full. The child's output is read
        // meanwhile, since a child stuck on a full output pipe would not take more input.
        if (n < 0 && errno == EAGAIN) {
            pump(child, 10);
            continue;
        }
        if (n <= 0) return; // the child has gone
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// The child sees the end of its input once this last writing end is closed. On a terminal there is
// no pipe to close and the call changes nothing.
void close_input(sqlcon_child& child) {
    if (child.stdin_fd >= 0) close(child.stdin_fd);
    child.stdin_fd = -1;
}

// Goes to the terminal even when standard input is a pipe, where send_input would choose the pipe.
void send_key(sqlcon_child& child, std::string_view bytes) {
    ssize_t n = write(child.pty_master, bytes.data(), bytes.size());
    (void)n;
}

bool read_until(sqlcon_child& child, std::string_view marker, int timeout_ms, size_t from) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (child.output.size() >= from && child.output.find(marker, from) != std::string::npos)
            return true;
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        drain_pty(child);
        // Waits in slices of at most 50 ms so that the terminal is drained in between; otherwise a
        // child writing much to it could block. When pump returns false both pipes have ended and
        // no later output can bring the marker.
        if (!pump(child, static_cast<int>(left < 50 ? left : 50)) && child.stdout_fd < 0)
            return child.output.find(marker, from) != std::string::npos;
    }
}

// Only standard output counts: bytes on standard error or the terminal are collected but do not
// end the wait. Output that was already in child.output is not counted either.
bool stays_quiet(sqlcon_child& child, int ms) {
    size_t before = child.output.size();
    long long deadline = now_ms() + ms;
    while (now_ms() < deadline) {
        drain_pty(child);
        pump(child, 20);
        if (child.output.size() != before) return false;
    }
    return true;
}

// A pipe ends when its last writer has closed it, so a process that the child started and that
// still holds the pipe keeps this waiting too.
bool read_to_end(sqlcon_child& child, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    while (child.stdout_fd >= 0 || child.stderr_fd >= 0) {
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        drain_pty(child);
        pump(child, static_cast<int>(left < 50 ? left : 50));
    }
    return true;
}

int wait_exit(sqlcon_child& child, int timeout_ms) {
    rusage usage;
    return wait_exit_with_usage(child, &usage, timeout_ms);
}

// Keeps the child's input full of repeated copies of piece until it exits. piece must not be
// empty, or the loop that fills block would not end. A status from 128 up stands for a signal, as
// in wait_exit_with_usage.
int feed_until_exit(sqlcon_child& child, std::string_view piece, int timeout_ms) {
    signal(SIGPIPE, SIG_IGN);
    if (child.stdin_fd >= 0)
        fcntl(child.stdin_fd, F_SETFL, fcntl(child.stdin_fd, F_GETFL) | O_NONBLOCK);
    std::string block;
    while (block.size() < 65536)
        block += piece;
    size_t at = 0; // into block
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(child.pid, &status, WNOHANG);
        if (r == child.pid) {
            child.pid = -1;
            // What the child wrote last may still be in the pipes after its exit. child.output
            // then holds only what came since it was last cleared.
            read_to_end(child, 10000);
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        // A timeout of 0 gives the child one last look and then kills it.
        if (now_ms() >= deadline) return wait_exit(child, 0);
        if (child.stdin_fd >= 0) {
            ssize_t n = write(child.stdin_fd, block.data() + at, block.size() - at);
            // Keeps the place within piece across partial writes. With "abc" the block is 65538
            // bytes; after 65536 of them, which end in "a", `at` becomes 65536 % 3 = 1 and the
            // next write starts with "b".
            if (n > 0) at = (at + static_cast<size_t>(n)) % piece.size();
            if (n < 0 && errno != EAGAIN && errno != EINTR) close_input(child);
        }
        drain_pty(child);
        pump(child, 5);
        child.output.clear(); // an endless input may give endless output
    }
}

// readlink does not end the text with a zero byte, so the string is built from its length. A child
// that is gone or a descriptor that is not open gives "".
std::string descriptor_target(const sqlcon_child& child, int fd) {
    std::string link = "/proc/" + std::to_string(child.pid) + "/fd/" + std::to_string(fd);
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

// A child still running is killed here, because a timeout of 0 allows it no time to finish. Each
// descriptor is set to -1 after closing, so a second call does not close a number that has since
// been given to something else.
void close_child(sqlcon_child& child, const std::string& expected_errors) {
    if (child.pid > 0) wait_exit(child, 0);
    EXPECT_EQ(child.errors, expected_errors) << "standard error is not as expected";
    for (int* fd : {&child.stdin_fd, &child.stdout_fd, &child.stderr_fd, &child.pty_master,
                    &child.pty_slave}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Expects nothing on standard error. The terminal's descriptors stay open in `child`, so the
// caller still ends with close_child.
int run_sqlcon(sqlcon_child& child, std::string_view input, std::vector<std::string> args) {
    child = spawn_sqlcon(std::move(args));
    send_input(child, input);
    close_input(child);
    EXPECT_TRUE(read_to_end(child)) << "sqlcon did not finish; output so far:\n" << child.output;
    int status = wait_exit(child);
    EXPECT_EQ(child.errors, "") << "sqlcon wrote to standard error";
    return status;
}

std::string expected_banner(unsigned long capabilities) {
    static const char* names[14] = {"CLIENT_LONG_PASSWORD",  "CLIENT_FOUND_ROWS",
                                    "CLIENT_LONG_FLAG",      "CLIENT_CONNECT_WITH_DB",
                                    "CLIENT_NO_SCHEMA",      "CLIENT_COMPRESS",
                                    "CLIENT_ODBC",           "CLIENT_LOCAL_FILES",
                                    "CLIENT_IGNORE_SPACE",   "CLIENT_CHANGE_USER",
                                    "CLIENT_INTERACTIVE",    "CLIENT_SSL",
                                    "CLIENT_IGNORE_SIGPIPE", "CLIENT_TRANSACTIONS"};
    std::string out = "Connect to: Server port: User: Password: \nServer Capabilites\n";
    // Position in names is the bit number: capabilities 0x805 has bits 0, 2 and 11 and lists
    // CLIENT_LONG_PASSWORD, CLIENT_LONG_FLAG and CLIENT_SSL. Bits from 14 up add no line.
    for (int bit = 0; bit < 14; ++bit)
        if (capabilities & (1UL << bit)) out += std::string(names[bit]) + "\n";
    out += "\nUse 'help' for more info\nUse 'convert' for enabling conversion of data\n";
    return out;
}

// The handle is returned after a failed connection as well, so the caller closes it either way.
// CLIENT_MULTI_STATEMENTS lets one test_sql call carry several statements.
MYSQL* test_connect() {
    MYSQL* connection = mysql_init(nullptr);
    if (mysql_real_connect(connection, test_host(), "root", "", nullptr,
                           static_cast<unsigned>(test_port()), nullptr,
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
        ADD_FAILURE() << "direct connection failed: " << mysql_error(connection);
    }
    return connection;
}

void test_sql(MYSQL* connection, const std::string& statement) {
    if (mysql_query(connection, statement.c_str()) != 0) {
        ADD_FAILURE() << statement << ": " << mysql_error(connection);
        return;
    }
    // Every result has to be fetched and freed before the connection takes another query; one left
    // over would make the next call fail as out of sync.
    do {
        if (MYSQL_RES* r = mysql_store_result(connection)) mysql_free_result(r);
    } while (mysql_next_result(connection) == 0);
}

std::string test_sql_value(MYSQL* connection, const std::string& query) {
    if (mysql_query(connection, query.c_str()) != 0) {
        ADD_FAILURE() << query << ": " << mysql_error(connection);
        return "";
    }
    std::string value;
    if (MYSQL_RES* r = mysql_store_result(connection)) {
        // Takes the first column of the first row. SQL NULL becomes the text "NULL", while a
        // result without rows gives "".
        if (MYSQL_ROW row = mysql_fetch_row(r)) value = row[0] ? row[0] : "NULL";
        mysql_free_result(r);
    }
    return value;
}

own_server start_own_server(const std::vector<std::string>& extra_options) {
    own_server server;
    server.dir = make_temp_dir("sqlcon-server");
    server.options = extra_options;
    restart_own_server(server);
    return server;
}

own_server start_tls_server(const std::string& tls) {
    own_server server;
    server.dir = make_temp_dir("sqlcon-server");
    server.tls = tls;
    restart_own_server(server);
    return server;
}

std::string tls_ca_file(const own_server& server) {
    return server.dir + "/tls/ca.pem";
}

// Serves the first start as well as later ones. The variables are put in front of the command,
// giving for example SANDBOX_PORT=3307 SANDBOX_TLS='...' bash '...' start '...', so they hold for
// that command alone. When the command fails, port and pid keep their former values.
void restart_own_server(own_server& server) {
    std::string cmd =
        "bash " + shell_quote(test_sandbox_script()) + " start " + shell_quote(server.dir);
    for (auto& o : server.options)
        cmd += " " + shell_quote(o);
    if (!server.tls.empty()) cmd = "SANDBOX_TLS=" + shell_quote(server.tls) + " " + cmd;
    // A restart keeps the port, so that the client's connection points at it again.
    if (server.port != 0) cmd = "SANDBOX_PORT=" + std::to_string(server.port) + " " + cmd;
    if (system(cmd.c_str()) != 0) {
        ADD_FAILURE() << "could not start a throwaway server: " << cmd;
        return;
    }
    // A missing file reads as "", which atoi turns into 0; OwnServerTest::SetUp checks for a port
    // above 0.
    server.port = atoi(read_file(server.dir + "/port").c_str());
    server.pid = atoi(read_file(server.dir + "/pid").c_str());
}

// The folder and server.port stay as they are, so restart_own_server can bring the same data back
// on the same port.
void stop_own_server(own_server& server) {
    std::string cmd =
        "bash " + shell_quote(test_sandbox_script()) + " stop " + shell_quote(server.dir);
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not stop: " << cmd;
    server.pid = -1;
}

unsigned long server_capabilities() {
    MYSQL* direct = test_connect();
    unsigned long capabilities = direct->server_capabilities;
    mysql_close(direct);
    return capabilities;
}

// The process number keeps test binaries that share a server apart. Test Select/0 of suite
// QueryTest in process 42 gives e2e42_QueryTest_Select_0, cut to the 64 characters a database name
// may have. Set-up and tear-down work the name out separately, so both must run within the same
// test.
std::string test_database_name() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "e2e" + std::to_string(getpid()) + "_";
    if (info != nullptr) name += std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name.substr(0, 64);
}

std::string fresh_test_database() {
    std::string name = test_database_name();
    MYSQL* direct = test_connect();
    test_sql(direct, "DROP DATABASE IF EXISTS " + name);
    test_sql(direct, "CREATE DATABASE " + name);
    mysql_close(direct);
    return name;
}

void drop_test_database() {
    MYSQL* direct = test_connect();
    test_sql(direct, "DROP DATABASE IF EXISTS " + test_database_name());
    mysql_close(direct);
}

// A skip or fatal failure in a base class SetUp returns from that function only, so a derived
// SetUp has to ask here before it uses the server.
bool set_up_went_well() {
    return !testing::Test::IsSkipped() && !testing::Test::HasFatalFailure();
}

void SharedServerTest::SetUp() {
    REQUIRE_SERVER(check_test_server());
}

void DatabaseTest::SetUp() {
    SharedServerTest::SetUp();
    if (!set_up_went_well()) return;
    db = fresh_test_database();
    banner = expected_banner(server_capabilities());
    direct = test_connect();
}

// gtest calls TearDown after a skipped SetUp too. `direct` is assigned last in SetUp, so a null
// pointer means there is no connection to close.
void DatabaseTest::TearDown() {
    if (direct == nullptr) return; // skipped
    mysql_close(direct);
    drop_test_database();
}

own_server* OwnServerTest::server = nullptr;

void OwnServerTest::SetUp() {
    REQUIRE_SERVER(check_own_servers());
    // The first test of the suite starts the server and the later ones reuse it, so changes to it
    // carry over from test to test.
    if (server != nullptr) return;
    server = new own_server(start_own_server(server_options()));
    ASSERT_GT(server->port, 0) << "the suite's own server did not start";
}

void OwnServerTest::TearDownTestSuite() {
    if (server == nullptr) return;
    discard_own_server(*server);
    delete server;
    // The pointer is one static member shared by the suites built on this class. Setting it to
    // null makes the next suite start a server with its own options.
    server = nullptr;
}

void OwnDatabaseTest::SetUp() {
    OwnServerTest::SetUp();
    if (!set_up_went_well()) return;
    direct = connect_own(*server);
    // The database is dropped before a test and not after it, so the last test's tables stay until
    // the server's folder is removed.
    test_sql(direct, "DROP DATABASE IF EXISTS " + own_database());
    test_sql(direct, "CREATE DATABASE " + own_database());
}

void OwnDatabaseTest::TearDown() {
    if (direct != nullptr) mysql_close(direct);
    direct = nullptr;
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // The condition is looked at before the clock, so a timeout of 0 still checks it once. The
        // poll below watches no descriptors and only sleeps for 20 ms.
        if (condition()) return true;
        if (now_ms() >= deadline) return false;
        poll(nullptr, 0, 20);
    }
}

// Compares text: any answer other than "0" ends the wait, an empty one included.
bool wait_nonzero(MYSQL* connection, const std::string& query, int timeout_ms) {
    return wait_until([&] { return test_sql_value(connection, query) != "0"; }, timeout_ms);
}

// The pattern is tied to the start of the statement, so this query, which contains `start` further
// in, does not count itself unless `start` begins like it. A % or _ in `start` acts as a wildcard.
bool wait_statement_running(MYSQL* connection, const std::string& start, int timeout_ms) {
    return wait_nonzero(connection,
                        "select count(*) from information_schema.processlist where info like '" +
                            start + "%'",
                        timeout_ms);
}

void make_table(MYSQL* connection, const std::string& name, const std::string& columns,
                const std::string& rows) {
    test_sql(connection, "CREATE TABLE " + name + " (" + columns + ")");
    if (!rows.empty()) test_sql(connection, "INSERT INTO " + name + " VALUES " + rows);
}

void make_names_table(MYSQL* connection, const std::string& db) {
    make_table(connection, db + ".t", "id INT PRIMARY KEY, name VARCHAR(20)",
               "(1, 'alice'), (2, NULL)");
}

std::string option_file_folder(const std::string& options) {
    std::string folder = make_temp_dir("sqlcon-options");
    write_file(folder + "/my.cnf", options);
    return folder;
}

client_run run_with_option_file(const std::string& options, const std::string& input) {
    spawn_options spawn;
    spawn.no_terminal = true;
    std::string folder;
    if (!options.empty()) {
        folder = option_file_folder(options);
        // The client library looks for my.cnf in the folder that MYSQL_HOME names, so the options
        // reach the client without touching its HOME.
        spawn.env.push_back("MYSQL_HOME=" + folder);
    }
    sqlcon_child child = spawn_sqlcon(spawn);
    send_input(child, input);
    close_input(child);
    EXPECT_TRUE(read_to_end(child)) << child.output;
    // Members in braces are initialized from left to right, so the exit is waited for before
    // output and errors are copied. The path is a name to compare messages with: its folder is
    // gone when the caller gets it.
    client_run result{wait_exit(child), child.output, child.errors,
                      folder.empty() ? "" : folder + "/my.cnf"};
    child.errors.clear(); // given back for the caller to check
    close_child(child);
    if (!folder.empty()) remove_tree(folder);
    return result;
}

std::vector<std::string> general_log_options() {
    // The file name is relative to the server's data folder.
    return {"--general-log=1", "--general-log-file=general.log"};
}

std::string general_log_path(const own_server& server) {
    return server.dir + "/data/general.log";
}

namespace {

// One entry's first line: "<YYMMDD HH:MM:SS or nothing>\t<spaces><id> <Command>\t<argument>".
bool parse_entry_head(const std::string& line, log_entry& entry) {
    size_t at;
    if (line.compare(0, 2, "\t\t") == 0) {
        at = 2;
    } else if (line.size() > 16 && line[6] == ' ' && line[9] == ':' && line[12] == ':' &&
               line[15] == '\t') {
        at = 16;
    } else {
        return false;
    }
    while (at < line.size() && line[at] == ' ')
        ++at;
    size_t digits = at;
    while (at < line.size() && isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    // "\t\t     7 Query\tSELECT 1" starts at 2, finds the digit at 7 and the space at 8; the tab
    // at 14 then ends the command, which gives thread 7, "Query" and "SELECT 1". A line that fails
    // any check is treated as a continuation.
    if (at == digits || at >= line.size() || line[at] != ' ') return false;
    size_t tab = line.find('\t', at + 1);
    if (tab == std::string::npos) return false;
    entry.thread = std::stol(line.substr(digits, at - digits));
    entry.command = line.substr(at + 1, tab - at - 1);
    entry.argument = line.substr(tab + 1);
    return !entry.command.empty() && isalpha(static_cast<unsigned char>(entry.command[0]));
}

} // namespace

std::vector<log_entry> read_general_log(const std::string& path, size_t from) {
    std::string text = read_file(path);
    text = from < text.size() ? text.substr(from) : "";
    std::vector<log_entry> entries;
    for (const std::string& line : split_lines(text)) {
        log_entry entry;
        // `entry` is new for each line, so what a failed parse left in it is thrown away. Lines
        // ahead of the first head, such as the server's start-up text or the rest of a cut entry,
        // are dropped.
        if (parse_entry_head(line, entry))
            entries.push_back(entry);
        else if (!entries.empty())
            entries.back().argument += "\n" + line;
    }
    return entries;
}

size_t file_size(const std::string& path) {
    // Opening with `ate` puts the position at the end, so tellg gives the size without reading the
    // content.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<size_t>(file.tellg()) : 0;
}

std::vector<std::string> logged_statements(const std::string& path, size_t from, int* connections) {
    std::vector<long> threads;
    std::vector<std::string> statements;
    for (const log_entry& entry : read_general_log(path, from)) {
        if (entry.command == "Connect") {
            threads.push_back(entry.thread);
        } else if (entry.command == "Query") {
            for (long thread : threads)
                if (entry.thread == thread) statements.push_back(entry.argument);
        }
    }
    *connections = static_cast<int>(threads.size());
    return statements;
}

std::string error_report_for(MYSQL* connection, const std::string& statement) {
    // Passes the length along, so a statement may hold zero bytes, where mysql_query would stop at
    // the first.
    if (mysql_real_query(connection, statement.data(), statement.size()) == 0) {
        ADD_FAILURE() << "expected an error from: " << statement;
        if (MYSQL_RES* r = mysql_store_result(connection)) mysql_free_result(r);
        return "";
    }
    return "Error #" + std::to_string(mysql_errno(connection)) + "\n" + mysql_error(connection) +
           "\n";
}

std::string error_report_for(const std::string& statement) {
    MYSQL* direct = test_connect();
    std::string report = error_report_for(direct, statement);
    mysql_close(direct);
    return report;
}

lost_connection_reports reports_for_lost_connection(MYSQL* connection) {
    lost_connection_reports reports;
    // The server answers with an error and closes the connection; the next
    // statement is sent into it, and its answer is never read.
    if (mysql_query(connection, "KILL CONNECTION_ID()") == 0)
        ADD_FAILURE() << "the server did not end the connection";
    // The order matters. The first statement finds the connection cut while waiting for its answer
    // and gets CR_SERVER_LOST; the library then gives the connection up, so the second fails at
    // once with CR_SERVER_GONE_ERROR. Afterwards the handle is only good for mysql_close.
    for (auto [code, report] : {std::pair{CR_SERVER_LOST, &reports.lost},
                                std::pair{CR_SERVER_GONE_ERROR, &reports.gone}}) {
        EXPECT_NE(mysql_query(connection, "SELECT 1"), 0);
        EXPECT_EQ(mysql_errno(connection), static_cast<unsigned>(code)) << mysql_error(connection);
        *report = "Error #" + std::to_string(mysql_errno(connection)) + "\n" +
                  mysql_error(connection) + "\n";
    }
    return reports;
}

int refused_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Binding to port 0 lets the system choose a free port, and getsockname tells which one it
    // was. If either call fails the result is 0.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd); // bound but never listening: connections to it are refused
    return port;
}

termios terminal_settings(const sqlcon_child& child) {
    termios mode{};
    // Asks through the slave end, which the parent keeps open, so the settings can still be read
    // after the child has exited.
    if (tcgetattr(child.pty_slave, &mode) != 0) ADD_FAILURE() << "tcgetattr: " << strerror(errno);
    return mode;
}

bool wait_local_flags(sqlcon_child& child, tcflag_t mask, bool set, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        drain_pty(child);
        tcflag_t flags = terminal_settings(child).c_lflag & mask;
        // All flags of the mask must agree. With ECHO | ICANON, `set` waits until both are on and
        // its opposite until both are off; one on and one off satisfies neither.
        if (set ? flags == mask : flags == 0) return true;
        if (now_ms() >= deadline) return false;
        pump(child, 5);
    }
}

bool read_terminal_until(sqlcon_child& child, std::string_view marker, int timeout_ms,
                         size_t from) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        drain_pty(child);
        if (child.terminal.size() >= from && child.terminal.find(marker, from) != std::string::npos)
            return true;
        long long left = deadline - now_ms();
        if (left <= 0 || child.pty_master < 0) return false;
        pollfd p{child.pty_master, POLLIN, 0};
        poll(&p, 1, static_cast<int>(left < 20 ? left : 20));
    }
}

// Hands standard output to sink piece by piece without storing it in child.output, which suits
// very large output. Pieces end wherever a read ends, so a text that sink looks for may be split
// over two calls. False means that the output ended or time ran out before sink returned true.
bool read_into(sqlcon_child& child, const std::function<bool(std::string_view)>& sink,
               int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    char buf[65536];
    while (child.stdout_fd >= 0) {
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        drain_pty(child);
        pollfd fds[2] = {{child.stdout_fd, POLLIN, 0}, {child.stderr_fd, POLLIN, 0}};
        // Standard output is entry 0 as long as the loop runs, which is what `i == 0` below relies
        // on; standard error is left out once it has closed.
        int count = child.stderr_fd >= 0 ? 2 : 1;
        if (poll(fds, static_cast<nfds_t>(count), static_cast<int>(left < 50 ? left : 50)) <= 0)
            continue;
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            bool is_stdout = i == 0;
            if (n > 0) {
                if (!is_stdout) {
                    child.errors.append(buf, static_cast<size_t>(n));
                } else if (sink(std::string_view(buf, static_cast<size_t>(n)))) {
                    return true;
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[i].fd);
                (is_stdout ? child.stdout_fd : child.stderr_fd) = -1;
            }
        }
    }
    return false;
}

int wait_exit_with_usage(sqlcon_child& child, rusage* usage, int timeout_ms) {
    *usage = rusage{};
    // The child was reaped before, and its number may by now belong to another process.
    if (child.pid < 0) return -1;
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = wait4(child.pid, &status, WNOHANG, usage);
        if (r == child.pid) {
            child.pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Follows the shell's convention: a child ended by SIGTERM, signal 15, gives 143.
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (now_ms() >= deadline) {
            // After the kill the blocking waitpid returns soon and leaves no zombie. The result is
            // -1 as for any child without a status, and this wait gathers no usage.
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            child.pid = -1;
            return -1;
        }
        drain_pty(child);
        // The child is read while it is waited for, since one blocked on a full pipe would never
        // exit.
        pump(child, 10);
    }
}

MYSQL* connect_own(const own_server& server) {
    MYSQL* connection = mysql_init(nullptr);
    if (mysql_real_connect(connection, test_host(), "root", "", nullptr,
                           static_cast<unsigned>(server.port), nullptr,
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
        ADD_FAILURE() << "direct connection to port " << server.port
                      << " failed: " << mysql_error(connection);
    }
    return connection;
}

std::string expected_descriptions(MYSQL* connection, const std::string& query, bool streaming) {
    if (mysql_real_query(connection, query.data(), query.size()) != 0) {
        ADD_FAILURE() << query << ": " << mysql_error(connection);
        return "";
    }
    // The mode shows in the text: a stored result knows max_length for its columns, a streamed one
    // does not yet. `streaming` therefore has to match the way the client fetches the result.
    MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
    if (result == nullptr) {
        ADD_FAILURE() << query << " gave no result set: " << mysql_error(connection);
        return "";
    }
    unsigned int count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::string out = "FieldCount: " + std::to_string(count) + "\n";
    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        out += "   #" + std::to_string(i) + ". " + f.name + " (" + f.table +
               ") - default=" + (f.def != nullptr ? f.def : "(null)") +
               "  size=" + std::to_string(f.length) + "." + std::to_string(f.decimals) +
               "  maxsize=" + std::to_string(f.max_length) + "  flags=" + std::to_string(f.flags) +
               "\n";
    }
    // For a streamed result this also reads the rows nobody fetched, after which the connection
    // can take the next query.
    mysql_free_result(result);
    return out + "\n";
}

std::string padded_cell(const std::string& text, size_t width, size_t columns) {
    // One space more than the gap: "abc" in width 5 gets 5 - 3 + 1 = 3 spaces and fills 6 columns.
    // Text as wide as the column or wider gets a single space, and the comparison keeps the
    // unsigned subtraction from wrapping.
    return text + std::string(width > columns ? width - columns + 1 : 1, ' ');
}

std::string padded_cell(const std::string& text, size_t width) {
    return padded_cell(text, width, text.size());
}

// Runs the query twice, once for the descriptions and once for the rows, so it must give the same
// answer both times and change nothing. Width is the longer of name and longest value, or the name
// alone when streaming.
expected_result expected_listing(MYSQL* connection, const std::string& query, bool streaming,
                                 bool converted) {
    expected_result out;
    out.head = expected_descriptions(connection, query, streaming);
    if (mysql_real_query(connection, query.data(), query.size()) != 0) {
        ADD_FAILURE() << query << ": " << mysql_error(connection);
        return out;
    }
    MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
    if (result == nullptr) {
        ADD_FAILURE() << query << " gave no result set: " << mysql_error(connection);
        return out;
    }
    const unsigned int count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<size_t> widths;
    std::string header, separator;
    for (unsigned int i = 0; i < count; ++i) {
        std::string name = fields[i].name;
        // A streamed result has no max_length until its end.
        size_t width = name.size();
        if (!streaming && fields[i].max_length > width) width = fields[i].max_length;
        widths.push_back(width);
        header += padded_cell(name, width);
        separator += std::string(width, '=') + " ";
    }
    out.head += header + "\n" + separator + "\n";
    long long rows = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        ++rows;
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int i = 0; i < count; ++i) {
            // Uses the length the library reports, so a value with zero bytes inside is kept
            // whole.
            std::string text = row[i] != nullptr ? std::string(row[i], lengths[i]) : "(null)";
            if (converted && row[i] != nullptr) text = koi8r_to_cp866_reference(text);
            out.rows += padded_cell(text, widths[i]);
        }
        out.rows += "\n";
    }
    // mysql_fetch_row returns null both at the end and on an error, so the error number decides
    // which it was. A streamed result can fail after some rows have come.
    if (mysql_errno(connection) != 0) ADD_FAILURE() << query << ": " << mysql_error(connection);
    mysql_free_result(result);
    out.rows += "Loaded Rows: " + std::to_string(rows) + "\n";
    return out;
}

void remove_tree(const std::string& dir) {
    std::string cmd = "rm -rf " + shell_quote(dir);
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
}

// The server goes first, since its data files are in the folder.
void discard_own_server(own_server& server) {
    stop_own_server(server);
    remove_tree(server.dir);
}

testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // Shows up to 80 bytes before the difference and 80 from it on: a difference at byte 200 shows
    // bytes 120 to 279. If one text is the start of the other, they differ at the shorter one's
    // length.
    size_t from = at < 80 ? 0 : at - 80;
    return testing::AssertionFailure()
           << "texts differ at byte " << at << " (lengths " << actual.size() << " and "
           << expected.size() << ")\nactual:   ..."
           << testing::PrintToString(actual.substr(from, 160)) << "\nexpected: ..."
           << testing::PrintToString(expected.substr(from, 160));
}

std::string koi8r_to_cp866_reference(const std::string& text) {
    static const std::pair<unsigned char, unsigned char> exceptions[] = {
        {0x93, 0xF4}, {0x97, 0xF7}, {0x98, 0xF3}, {0x99, 0xF2},
        {0x9B, 0xF5}, {0x9D, 0xFD}, {0x9F, 0xF6}, {0xBF, 0xFC}};
    iconv_t cd = iconv_open("CP866", "KOI8-R");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out;
    // Converting one byte per call shows exactly which byte iconv cannot map.
    for (char c : text) {
        char in_byte = c, out_byte = 0;
        char* in = &in_byte;
        char* to = &out_byte;
        size_t in_left = 1, out_left = 1;
        // A result of 0 means an exact conversion; an error or an approximate one goes on to the
        // table. A byte found in neither fails the test and adds nothing to the result.
        if (iconv(cd, &in, &in_left, &to, &out_left) == 0 && out_left == 0) {
            out += out_byte;
            continue;
        }
        bool found = false;
        for (auto [from, entry] : exceptions)
            if (static_cast<unsigned char>(c) == from) {
                out += static_cast<char>(entry);
                found = true;
            }
        EXPECT_TRUE(found) << "no mapping for byte "
                           << static_cast<int>(static_cast<unsigned char>(c));
    }
    iconv_close(cd);
    return out;
}

fake_server start_fake_server(const std::vector<std::string>& arguments) {
    fake_server server;
    server.dir = make_temp_dir("sqlcon-fake");
    const std::string record = server.dir + "/record";
    std::vector<std::string> words = {"python3", fake_server_script()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (const char* extra : {"--record", record.c_str(), "--lifetime", "60"})
        words.push_back(extra);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return server;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // Unlike the client, this child keeps the environment of the tests, and execvp looks
        // python3 up on its PATH.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Must come before the read loop: with this end open, a script that fails to start would leave
    // the read waiting forever. Closed, the read returns 0, the line stays empty and the port
    // becomes 0, which the check below reports.
    close(out[1]);
    server.pid = pid;
    // The first line is the port; reading it waits until the server listens.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(out[0]);
    server.port = atoi(line.c_str());
    EXPECT_GT(server.port, 0) << "the fake server did not start";
    return server;
}

void stop_fake_server(fake_server& server) {
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        // Waits until the process has ended, so that it no longer writes into the folder removed
        // next. Resetting pid and dir lets a second call do nothing.
        waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
    if (!server.dir.empty()) remove_tree(server.dir);
    server.dir.clear();
}

testing::AssertionResult record_becomes(const fake_server& server, const std::string& expected,
                                        int timeout_ms) {
    if (wait_until([&] { return server.record() == expected; }, timeout_ms))
        return testing::AssertionSuccess();
    // Reads the record again after the time is up and, if it still differs, reports where.
    return same_text(server.record(), expected);
}

// The certificate is self-signed, and its key has no passphrase that someone would have to type.
// The folder needs no quoting, as its name holds only letters, digits, dashes and slashes; the
// caller removes it.
std::string fake_tls_folder() {
    std::string folder = make_temp_dir("sqlcon-fake-tls");
    command_output("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 1 "
                   "-keyout " +
                   folder + "/key.pem -out " + folder + "/cert.pem 2>/dev/null");
    return folder;
}
