/*
 * Acts on the pane by running one short tmux command after another against a private socket, and
 * reads terminal modes from the tty device and the client's open sockets from /proc. Sending keys
 * does not wait for their effect, so the helpers type first and then poll the screen or a pane
 * value until a deadline. The scroll-back keeps the output of earlier runs, so starting a client
 * compares counts with a snapshot taken before typing. The paths in tmux_pane come from start_pane
 * and hold until stop_pane.
 */
#include "tmux_pane.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <regex>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"

namespace {

// Runs tmux on the pane's server with `args`; its standard output.
std::string tmux(const tmux_pane& pane, std::vector<std::string> args, int* status = nullptr) {
    // The socket of its own keeps this server apart from the user's tmux, and /dev/null as
    // configuration keeps personal settings out.
    std::vector<std::string> full = {"tmux", "-S", pane.socket, "-f", "/dev/null"};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `full`, which must not change until execvp has used
    // them.
    for (auto& a : full)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execvp("tmux", argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // While the parent still holds the write end, the read loop below would never see the end of
    // the output.
    close(out[1]);
    std::string text;
    char buffer[65536];
    ssize_t n;
    // The output is drained before waitpid: a child blocked on a full pipe would never exit. A
    // read interrupted by a signal is tried again.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (status != nullptr) *status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return text;
}

} // namespace

tmux_pane start_pane(const std::vector<std::string>& env) {
    tmux_pane pane;
    pane.dir = make_temp_dir("sqlcon-tty");
    pane.socket = pane.dir + "/tmux";
    pane.home = pane.dir + "/home";
    mkdir(pane.home.c_str(), 0700);
    std::vector<std::string> args = {"new-session",  "-d",         "-x",  "200",
                                     "-y",           "50",         "env", "HOME=" + pane.home,
                                     "LANG=C.UTF-8", "PS1=shell$ "};
    // The env command applies assignments in order, so an entry of the caller replaces a default
    // such as LANG. The shell's name has to come after them all.
    args.insert(args.end(), env.begin(), env.end());
    args.push_back("dash");
    int status = 0;
    tmux(pane, args, &status);
    EXPECT_EQ(status, 0) << "tmux did not start";
    pane.tty = pane_value(pane, "pane_tty");
    EXPECT_TRUE(wait_for_screen(pane, "shell$")) << screen(pane);
    return pane;
}

void stop_pane(tmux_pane& pane) {
    tmux(pane, {"kill-server"});
    remove_tree(pane.dir);
}

std::string pane_value(const tmux_pane& pane, const std::string& name) {
    std::string value = tmux(pane, {"display-message", "-p", "#{" + name + "}"});
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

bool wait_for_shell(const tmux_pane& pane, int timeout_ms) {
    // The name is that of the shell started in start_pane; the two have to change together.
    return wait_until([&] { return pane_value(pane, "pane_current_command") == "dash"; },
                      timeout_ms);
}

void press(const tmux_pane& pane, const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(pane, args);
}

void type_text(const tmux_pane& pane, const std::string& text) {
    // With -l, text such as Enter is typed letter by letter instead of pressing that key.
    tmux(pane, {"send-keys", "-l", text});
}

void type_bytes(const tmux_pane& pane, const std::string& bytes) {
    std::vector<std::string> args = {"send-keys", "-H"};
    for (char byte : bytes) {
        char hex[3];
        // The cast keeps 0xED as "ed"; a negative char would widen to ffffffed and be cut to "ff".
        snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(byte));
        args.push_back(hex);
    }
    tmux(pane, args);
}

void resize_pane(const tmux_pane& pane, int columns) {
    tmux(pane, {"resize-window", "-x", std::to_string(columns)});
}

void paste_text(const tmux_pane& pane, const std::string& text) {
    tmux(pane, {"set-buffer", "-b", "test", text});
    tmux(pane, {"paste-buffer", "-p", "-b", "test"});
}

std::string screen(const tmux_pane& pane) {
    std::string raw = tmux(pane, {"capture-pane", "-p", "-J", "-S", "-"});
    // -J keeps the blanks at the ends of joined lines.
    std::string text;
    // Blanks are held back until the next character shows whether they end the line: "a  b  " and
    // a newline become "a  b" and a newline.
    size_t blanks = 0;
    for (char c : raw) {
        if (c == ' ') {
            ++blanks;
            continue;
        }
        if (c != '\n') text.append(blanks, ' ');
        blanks = 0;
        text += c;
    }
    return text;
}

int occurrences(const std::string& haystack, const std::string& needle) {
    int count = 0;
    // The search resumes after the whole match, so "aa" counts twice in "aaaa". The needle must
    // not be empty, or the position would never advance.
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

bool wait_for_screen(const tmux_pane& pane, const std::string& text, int count, int timeout_ms) {
    return wait_until([&] { return occurrences(screen(pane), text) >= count; }, timeout_ms);
}

termios pane_settings(const tmux_pane& pane) {
    termios mode{};
    // O_NOCTTY keeps the test process from taking the pane as its controlling terminal. Settings
    // belong to the device, so they can be read from outside.
    int fd = open(pane.tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0) << "cannot open " << pane.tty;
    if (fd >= 0) {
        EXPECT_EQ(tcgetattr(fd, &mode), 0);
        close(fd);
    }
    return mode;
}

bool wait_pane_flags(const tmux_pane& pane, tcflag_t mask, bool set, int timeout_ms) {
    return wait_until(
        [&] {
            tcflag_t flags = pane_settings(pane).c_lflag & mask;
            // With ICANON and ECHO in the mask and just one of them set, neither form is true and
            // the wait goes on.
            return set ? flags == mask : flags == 0;
        },
        timeout_ms);
}

namespace {

// Types the command line that starts build/sqlcon and answers the host, port
// and user prompts, each once it shows; waits for the password prompt. An
// earlier run's prompts stay on the screen (`before`): each wait is for one more.
bool answer_until_password(const tmux_pane& pane, const std::string& before, int port,
                           const std::string& user) {
    // If the snapshot holds one "User:" from an earlier run, the answer waits for the second. An
    // empty text sends Enter alone.
    auto answer = [&](const char* prompt, const std::string& text) {
        if (!wait_for_screen(pane, prompt, occurrences(before, prompt) + 1)) return false;
        if (!text.empty()) type_text(pane, text);
        press(pane, {"Enter"});
        return true;
    };
    type_text(pane, sqlcon_binary());
    press(pane, {"Enter"});
    return answer("Connect to:", test_host()) && answer("Server port:", std::to_string(port)) &&
           answer("User:", user) &&
           wait_for_screen(pane, "Password:", occurrences(before, "Password:") + 1);
}

} // namespace

bool start_client_to_password(const tmux_pane& pane, int port, const std::string& user) {
    return answer_until_password(pane, screen(pane), port, user);
}

bool start_client_in_pane(const tmux_pane& pane, int port, const std::string& user,
                          const std::string& notice) {
    const std::string before = screen(pane);
    if (!answer_until_password(pane, before, port, user)) return false;
    press(pane, {"Enter"});
    const std::string ready = "Use 'convert' for enabling conversion of data\n" +
                              (notice.empty() ? "" : notice + "\n") + "\n>";
    return wait_for_screen(pane, ready, occurrences(before, ready) + 1);
}

int shell_exit_status(tmux_pane& pane) {
    if (!wait_for_shell(pane)) return -1;
    const std::string tag = "status" + std::to_string(++pane.statuses_asked) + "=";
    // The typed line shows the tag followed by $?, which the pattern's digits do not match; only
    // the echoed result, such as status1=0, does.
    type_text(pane, "echo \"" + tag + "$?\"");
    press(pane, {"Enter"});
    const std::regex told(tag + "([0-9]+)\n");
    int status = -1;
    wait_until([&] {
        std::string text = screen(pane);
        std::smatch found;
        if (!std::regex_search(text, found, told)) return false;
        status = std::stoi(found[1]);
        return true;
    });
    return status;
}

// How many sockets the program that the pane's shell runs holds open.
static int pane_client_sockets(const tmux_pane& pane) {
    const std::string shell = pane_value(pane, "pane_pid");
    // The children file lists process ids separated by spaces and atoi takes the first. Without a
    // child it gives 0, whose folder does not exist, so the count is 0.
    const std::string client =
        std::to_string(atoi(read_file("/proc/" + shell + "/task/" + shell + "/children").c_str()));
    const std::string fds = "/proc/" + client + "/fd";
    int count = 0;
    if (DIR* dir = opendir(fds.c_str())) {
        while (dirent* entry = readdir(dir)) {
            char target[64];
            ssize_t n = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target);
            // readlink adds no terminating zero, so the comparison is limited to the first seven
            // bytes of a target like socket:[123].
            if (n > 7 && std::string_view(target, 7) == "socket:") ++count;
        }
        closedir(dir);
    }
    return count;
}

int ctrl_c_twice_with_server_stopped(tmux_pane& pane, pid_t server_pid) {
    const int sockets = pane_client_sockets(pane); // the session's connection
    // A stopped server answers nothing, so the connection opened by the first Ctrl+C stays pending
    // and its socket can be counted.
    EXPECT_EQ(kill(server_pid, SIGSTOP), 0);
    press(pane, {"C-c"});
    wait_until([&] { return pane_client_sockets(pane) > sockets; });
    EXPECT_GT(pane_client_sockets(pane), sockets) << "the first Ctrl+C opened no connection";
    press(pane, {"C-c"});
    // The status is taken while the server is still stopped, so the client has to end without its
    // help. The checks above are EXPECT, not ASSERT, so that SIGCONT is still reached.
    int status = shell_exit_status(pane);
    EXPECT_EQ(kill(server_pid, SIGCONT), 0);
    return status;
}
