// A signal that ends the client while it holds the terminal changed (echo off
// for the password, raw mode for a pause) leaves the terminal's settings
// exactly as they were before it started, and the client dies by that signal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <termios.h>

#include "harness.h"

namespace {

enum class holding { password_prompt, pause };

struct terminal_case {
    holding where;
    int signal_number;
    const char* typed;  // a control key typed on the terminal, or null: kill() instead
    bool altered_start; // the terminal starts from settings other than the pty's defaults
};

void PrintTo(const terminal_case& c, std::ostream* os) {
    *os << (c.where == holding::pause ? "pause " : "password ") << strsignal(c.signal_number)
        << (c.typed ? " typed" : " sent") << (c.altered_start ? " altered" : " default");
}

testing::AssertionResult same_settings(const termios& after, const termios& before) {
    std::ostringstream diff;
    auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
        if (a != b) diff << name << " " << std::hex << b << " became " << a << std::dec << "\n";
    };
    flags("c_iflag", after.c_iflag, before.c_iflag);
    flags("c_oflag", after.c_oflag, before.c_oflag);
    flags("c_cflag", after.c_cflag, before.c_cflag);
    flags("c_lflag", after.c_lflag, before.c_lflag);
    if (after.c_line != before.c_line) diff << "c_line changed\n";
    for (int i = 0; i < NCCS; ++i)
        if (after.c_cc[i] != before.c_cc[i])
            diff << "c_cc[" << i << "] " << int(before.c_cc[i]) << " became " << int(after.c_cc[i])
                 << "\n";
    if (cfgetispeed(&after) != cfgetispeed(&before) || cfgetospeed(&after) != cfgetospeed(&before))
        diff << "speed changed\n";
    if (diff.str().empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << diff.str();
}

class Terminal : public testing::TestWithParam<terminal_case> {
  protected:
    static void SetUpTestSuite() {
        // SIGQUIT would leave a core file behind.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        server = new own_server(start_own_server());
    }
    static void TearDownTestSuite() {
        discard_own_server(*server);
        delete server;
        server = nullptr;
    }
    static own_server* server;
};

own_server* Terminal::server = nullptr;

TEST_P(Terminal, SignalLeavesTheSettingsAsTheyWereBefore) {
    const terminal_case& c = GetParam();
    spawn_options options;
    options.stdin_on_pty = true;
    sqlcon_child child = spawn_sqlcon(options);
    if (c.altered_start) {
        // Settings a restore to the pty's defaults would not bring back. The
        // client does not touch the terminal before the password prompt.
        termios mode = terminal_settings(child);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL | ECHOKE);
        mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        mode.c_iflag |= IUTF8;
        mode.c_cc[VERASE] = 8;
        mode.c_cc[VMIN] = 3;
        mode.c_cc[VTIME] = 7;
        ASSERT_EQ(tcsetattr(child.pty_slave, TCSANOW, &mode), 0);
    }
    const termios before = terminal_settings(child);

    std::string answers = login_answers(server->port);
    if (c.where == holding::password_prompt) {
        // Host, port and user; the password is never typed.
        send_input(child, answers.substr(0, answers.size() - 1));
        ASSERT_TRUE(read_until(child, "Password: ")) << child.output;
        ASSERT_TRUE(wait_local_flags(child, ECHO, false)) << "echo never went off";
    } else {
        send_input(child, answers + "?select 1\n");
        ASSERT_TRUE(read_until(child, "begin? Press any key for continue\n")) << child.output;
        ASSERT_TRUE(wait_local_flags(child, ICANON | ECHO, false)) << "the pause kept line mode";
    }

    if (c.typed != nullptr)
        send_key(child, c.typed);
    else
        kill(child.pid, c.signal_number);
    EXPECT_EQ(wait_exit(child), 128 + c.signal_number);
    EXPECT_EQ(child.errors, "");
    EXPECT_TRUE(same_settings(terminal_settings(child), before));
    close_child(child);
}

std::vector<terminal_case> all_cases() {
    std::vector<terminal_case> cases;
    for (holding where : {holding::password_prompt, holding::pause})
        for (bool altered : {false, true}) {
            for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
                cases.push_back({where, signal_number, nullptr, altered});
            // Ctrl+C and Ctrl+\ as the operator types them.
            cases.push_back({where, SIGINT, "\x03", altered});
            cases.push_back({where, SIGQUIT, "\x1c", altered});
        }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, Terminal, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<terminal_case>& info) {
                             const terminal_case& c = info.param;
                             std::string name = c.where == holding::pause ? "Pause" : "Password";
                             name += c.signal_number == SIGINT    ? "Int"
                                     : c.signal_number == SIGTERM ? "Term"
                                     : c.signal_number == SIGHUP  ? "Hup"
                                                                  : "Quit";
                             name += c.typed != nullptr ? "Typed" : "Sent";
                             return name + (c.altered_start ? "AlteredStart" : "DefaultStart");
                         });

} // namespace
