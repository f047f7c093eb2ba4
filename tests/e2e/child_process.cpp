/*
 * Runs the client as a child process on pipes plus a pseudo-terminal, feeds it input and gathers
 * what it prints, for the end-to-end tests. spawn_sqlcon fills a sqlcon_child, which the other
 * functions share: pump moves pipe output into output and errors, drain_pty moves terminal output
 * into terminal. Waiting functions loop in short slices up to a deadline and keep draining, so the
 * child does not stall on a full pipe while the test waits for it. A descriptor or pid of -1 means
 * closed or already reaped, and close_child comes last.
 */
#include "child_process.h"

#include "files_and_time.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// HOME for every child: empty, so no ~/.my.cnf of the developer reaches the client.
std::string* home_dir = nullptr;

void remove_child_home() {
    std::string cmd = "rm -rf " + shell_quote(*home_dir);
    if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", home_dir->c_str());
}

// Made at the first spawn and shared by later ones; the string is never deleted, so the exit
// handler can still read it.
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
    // A timeout or an interrupted poll also counts as true: only two closed pipes mean there is
    // nothing more to wait for.
    if (ready <= 0) return true;
    for (int i = 0; i < count; ++i) {
        // Tests for any event, not just POLLIN: a hang-up with no data left must reach read, whose
        // 0 is what closes the descriptor.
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
        pollfd p{child.pty_master, POLLIN, 0};
        // The zero timeout makes this a check, not a wait, so callers can drain on every turn of
        // their loops.
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = read(child.pty_master, buf, sizeof buf);
        if (n <= 0) return;
        child.terminal.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

// SQLCON_BIN in the environment, when set, wins over the path built in as SQLCON_BINARY.
std::string sqlcon_binary() {
    if (const char* bin = getenv("SQLCON_BIN")) return bin;
    return SQLCON_BINARY;
}

sqlcon_child spawn_sqlcon(std::vector<std::string> args) {
    spawn_options options;
    options.args = std::move(args);
    return spawn_sqlcon(options);
}

// Everything that allocates memory (arguments, environment, home folder) is prepared before fork,
// so the child makes only system calls until execve. If the terminal, a pipe or the output file
// cannot be opened, the test is marked failed and the returned child has no process.
sqlcon_child spawn_sqlcon(const spawn_options& options) {
    sqlcon_child child;
    int in_pipe[2] = {-1, -1}, out_pipe[2], err_pipe[2];
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.pty_columns);
    size.ws_row = 24;
    // The terminal is opened even when no standard stream uses it, since it can still be the
    // child's controlling terminal. Without a column count it gets no window size.
    if (openpty(&child.pty_master, &child.pty_slave, nullptr, nullptr,
                options.pty_columns > 0 ? &size : nullptr) != 0) {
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
    // These pointers lead into argv_text, which must not grow any more: a reallocation would leave
    // them dangling. The same holds for envp and env_text.
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + child_home();
    std::vector<std::string> env_text;
    // An entry of options.env replaces the default of the same name.
    auto add_default = [&](const std::string& entry) {
        // The name keeps its "=", so that for "HOME=/tmp/x" the five characters "HOME=" are
        // compared and a given "HOMEDIR=..." does not count as a replacement.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string& given : options.env)
            if (given.compare(0, name.size(), name) == 0) return;
        env_text.push_back(entry);
    };
    for (const std::string& entry :
         {home, std::string("PATH=/usr/bin:/bin"), std::string("LANG=C")})
        add_default(entry);
    // The child does not inherit the test's environment; sanitizer options are passed on by hand
    // so they apply to the client as well.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(keep)) add_default(std::string(keep) + "=" + v);
    env_text.insert(env_text.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        // Only a session leader without a terminal can take one with TIOCSCTTY, so setsid comes
        // first. With no_terminal the child stays without a controlling terminal.
        setsid();
        if (!options.no_terminal) ioctl(child.pty_slave, TIOCSCTTY, 0);
        dup2(options.stdin_on_pty ? child.pty_slave : in_pipe[0], STDIN_FILENO);
        dup2(options.stdout_on_pty ? child.pty_slave
             : out_file >= 0       ? out_file
                                   : out_pipe[1],
             STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        // Besides tidying up, this drops the child's copy of the write end of its own input pipe;
        // holding it, the child would never see the end of its input.
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        // Runs after the dup2 calls, so a test can start the client with a standard stream closed.
        for (int fd : options.closed_fds)
            close(fd);
        // send_input makes the test process ignore SIGPIPE, and an ignored signal stays ignored
        // across execve. The default is restored first, so ignored_signals can still name SIGPIPE.
        signal(SIGPIPE, SIG_DFL);
        for (int signal_number : options.ignored_signals)
            signal(signal_number, SIG_IGN);
        // Set after fork, the limits bind the child alone. A negative value means no limit, while
        // 0 is a real one; status 126 tells a refused limit from 127, a failed execve.
        if (options.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (options.memory_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.memory_limit),
                         static_cast<rlim_t>(options.memory_limit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    child.pid = pid;
    if (!options.stdin_on_pty) {
        close(in_pipe[0]);
        child.stdin_fd = in_pipe[1];
    }
    // The parent must give up its copies of the write ends, or reading the child's output would
    // never reach an end.
    if (out_file >= 0) close(out_file);
    close(out_pipe[1]);
    close(err_pipe[1]);
    child.stdout_fd = out_pipe[0];
    child.stderr_fd = err_pipe[0];
    return child;
}

// Writes to the input pipe, or to the terminal when standard input is on it. SIGPIPE is ignored so
// that a child that has gone shows as a failed write instead of killing the test.
void send_input(sqlcon_child& child, std::string_view bytes) {
    signal(SIGPIPE, SIG_IGN);
    int fd = child.stdin_fd >= 0 ? child.stdin_fd : child.pty_master;
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // Happens on a non-blocking descriptor only: the pipe is full, perhaps because the child
        // is itself stuck writing, so its output is read before the next try.
        if (n < 0 && errno == EAGAIN) {
            pump(child, 10);
            continue;
        }
        if (n <= 0) return; // the child has gone
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

// Ends the input of a child on a pipe. With standard input on the terminal there is no pipe to
// close and nothing happens.
void close_input(sqlcon_child& child) {
    if (child.stdin_fd >= 0) close(child.stdin_fd);
    child.stdin_fd = -1;
}

// Types on the terminal even when standard input is a pipe, in a single write whose result is not
// checked.
void send_key(sqlcon_child& child, std::string_view bytes) {
    ssize_t n = write(child.pty_master, bytes.data(), bytes.size());
    (void)n;
}

// Looks for the marker in output from position `from` on, so a caller can skip earlier matches.
// What has already arrived is searched before the deadline is checked: a timeout of 0 still finds
// it.
bool read_until(sqlcon_child& child, std::string_view marker, int timeout_ms, size_t from) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        if (child.output.size() >= from && child.output.find(marker, from) != std::string::npos)
            return true;
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        drain_pty(child);
        if (!pump(child, static_cast<int>(left < 50 ? left : 50)) && child.stdout_fd < 0)
            return child.output.find(marker, from) != std::string::npos;
    }
}

// Only standard output counts; bytes on standard error are gathered but do not break the quiet.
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

// Waits for both pipes to end, not for the process: it still has to be reaped with wait_exit.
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

// Feeds `piece`, which must not be empty, over and over until the child ends by itself. Returns
// what wait_exit would. child.output keeps only what came after the last clearing.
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
            read_to_end(child, 10000);
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        if (now_ms() >= deadline) return wait_exit(child, 0);
        if (child.stdin_fd >= 0) {
            ssize_t n = write(child.stdin_fd, block.data() + at, block.size() - at);
            // The block is made of whole pieces, so the position matters only modulo the piece's
            // length. With a 9-byte piece, a write of 65536 bytes from 0 gives 65536 % 9 = 7, and
            // the next write goes on at byte 7 of the piece.
            if (n > 0) at = (at + static_cast<size_t>(n)) % piece.size();
            if (n < 0 && errno != EAGAIN && errno != EINTR) close_input(child);
        }
        drain_pty(child);
        pump(child, 5);
        child.output.clear(); // an endless input may give endless output
    }
}

// Reads the link under /proc, so the child must not be reaped yet; empty when the link cannot be
// read. readlink adds no terminating zero, hence the explicit length.
std::string descriptor_target(const sqlcon_child& child, int fd) {
    std::string link = "/proc/" + std::to_string(child.pid) + "/fd/" + std::to_string(fd);
    char target[4096];
    ssize_t n = readlink(link.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

void close_child(sqlcon_child& child, const std::string& expected_errors) {
    // With a timeout of 0 a child that has ended is reaped and one still running is killed, so no
    // process outlives its test.
    if (child.pid > 0) wait_exit(child, 0);
    EXPECT_EQ(child.errors, expected_errors) << "standard error is not as expected";
    for (int* fd : {&child.stdin_fd, &child.stdout_fd, &child.stderr_fd, &child.pty_master,
                    &child.pty_slave}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// The child is handed back through the parameter with its output and open descriptors, for the
// caller to examine and close.
int run_sqlcon(sqlcon_child& child, std::string_view input, std::vector<std::string> args) {
    child = spawn_sqlcon(std::move(args));
    send_input(child, input);
    close_input(child);
    EXPECT_TRUE(read_to_end(child)) << "sqlcon did not finish; output so far:\n" << child.output;
    int status = wait_exit(child);
    EXPECT_EQ(child.errors, "") << "sqlcon wrote to standard error";
    return status;
}

// Asks through the slave side, which the parent keeps open, so the settings can be read after the
// child has ended too.
termios terminal_settings(const sqlcon_child& child) {
    termios mode{};
    if (tcgetattr(child.pty_slave, &mode) != 0) ADD_FAILURE() << "tcgetattr: " << strerror(errno);
    return mode;
}

// With `set`, every flag in the mask must be on; without it, every one must be off. For ICANON |
// ECHO and `set` false, a terminal with only ECHO off is still waited for.
bool wait_local_flags(sqlcon_child& child, tcflag_t mask, bool set, int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        drain_pty(child);
        tcflag_t flags = terminal_settings(child).c_lflag & mask;
        if (set ? flags == mask : flags == 0) return true;
        if (now_ms() >= deadline) return false;
        pump(child, 5);
    }
}

// Reads the terminal alone; the child's pipes are left as they are. The poll at the end only
// waits, and drain_pty does the reading on the next turn.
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

// Hands standard output to `sink` piece by piece, without keeping it in child.output, until the
// sink returns true. A piece ends wherever a read ended, so text the sink looks for may be split
// over two calls. False on a timeout or at the end of the output.
bool read_into(sqlcon_child& child, const std::function<bool(std::string_view)>& sink,
               int timeout_ms) {
    long long deadline = now_ms() + timeout_ms;
    char buf[65536];
    while (child.stdout_fd >= 0) {
        long long left = deadline - now_ms();
        if (left <= 0) return false;
        drain_pty(child);
        pollfd fds[2] = {{child.stdout_fd, POLLIN, 0}, {child.stderr_fd, POLLIN, 0}};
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

// Gives the exit status, or 128 plus the signal's number: a child ended by SIGSEGV (11) gives 139.
// A child already reaped gives -1 and zeroed usage.
int wait_exit_with_usage(sqlcon_child& child, rusage* usage, int timeout_ms) {
    *usage = rusage{};
    if (child.pid < 0) return -1;
    long long deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = wait4(child.pid, &status, WNOHANG, usage);
        if (r == child.pid) {
            child.pid = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
            return -1;
        }
        // The child is asked for its status before the time is checked, so one that has ended is
        // not reported as late. After SIGKILL the wait can block, as the signal cannot be ignored.
        if (now_ms() >= deadline) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            child.pid = -1;
            return -1;
        }
        drain_pty(child);
        pump(child, 10);
    }
}

std::string option_file_folder(const std::string& options) {
    std::string folder = make_temp_dir("sqlcon-options");
    write_file(folder + "/my.cnf", options);
    return folder;
}

// Points MYSQL_HOME at a folder of its own holding my.cnf; with empty options there is neither
// folder nor variable. The path in the result names a file that is removed before returning.
client_run run_with_option_file(const std::string& options, const std::string& input) {
    spawn_options spawn;
    spawn.no_terminal = true;
    std::string folder;
    if (!options.empty()) {
        folder = option_file_folder(options);
        spawn.env.push_back("MYSQL_HOME=" + folder);
    }
    sqlcon_child child = spawn_sqlcon(spawn);
    send_input(child, input);
    close_input(child);
    EXPECT_TRUE(read_to_end(child)) << child.output;
    // Braces evaluate from left to right, so wait_exit has run, and read any last output, before
    // output and errors are copied.
    client_run result{wait_exit(child), child.output, child.errors,
                      folder.empty() ? "" : folder + "/my.cnf"};
    child.errors.clear(); // given back for the caller to check
    close_child(child);
    if (!folder.empty()) remove_tree(folder);
    return result;
}
