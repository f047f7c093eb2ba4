// A signal that ends the client while it holds the terminal changed (echo off
// for the password, raw mode for a pause) leaves the terminal's settings
// exactly as they were before it started, and the client dies by that signal.
// A signal that the parent left ignored (nohup, a background job) stays ignored.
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

class TerminalSignals : public SharedServerTest, public testing::WithParamInterface<terminal_case> {
  protected:
    static void SetUpTestSuite() {
        // SIGQUIT would leave a core file behind.
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
    }
};

TEST_P(TerminalSignals, SignalLeavesTheSettingsAsTheyWereBefore) {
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

    std::string answers = login_answers();
    if (c.where == holding::password_prompt) {
        // Host, port and user; the password is never typed.
        send_input(child, answers.substr(0, answers.size() - 1));
        ASSERT_TRUE(read_until(child, "Password: ")) << child.output;
        ASSERT_TRUE(wait_local_flags(child, ECHO, false)) << "echo never went off";
    } else {
        send_input(child, answers + "?select 1\n");
        ASSERT_TRUE(read_until(child, begin_pause)) << child.output;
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
            for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
                cases.push_back({where, signal_number, nullptr, altered});
            // Ctrl+C and Ctrl+\ as the operator types them.
            cases.push_back({where, SIGINT, "\x03", altered});
            cases.push_back({where, SIGQUIT, "\x1c", altered});
        }
    return cases;
}

std::string signal_name(int signal_number) {
    switch (signal_number) {
    case SIGINT:
        return "Int";
    case SIGTERM:
        return "Term";
    case SIGHUP:
        return "Hup";
    case SIGQUIT:
        return "Quit";
    case SIGUSR1:
        return "Usr1";
    case SIGUSR2:
        return "Usr2";
    case SIGALRM:
        return "Alrm";
    }
    return "Signal" + std::to_string(signal_number);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<terminal_case>& param_info) {
                             const terminal_case& c = param_info.param;
                             std::string name = c.where == holding::pause ? "Pause" : "Password";
                             name += signal_name(c.signal_number);
                             name += c.typed != nullptr ? "Typed" : "Sent";
                             return name + (c.altered_start ? "AlteredStart" : "DefaultStart");
                         });

// ---- Signals the parent ignored ----

enum class waiting { command_prompt, pause };

struct ignored_case {
    waiting where;
    int signal_number;
};

void PrintTo(const ignored_case& c, std::ostream* os) {
    *os << (c.where == waiting::pause ? "pause " : "prompt ") << strsignal(c.signal_number);
}

class IgnoredSignals : public DatabaseTest, public testing::WithParamInterface<ignored_case> {};

// Sent at the command prompt or during a pause, the signal changes nothing: the
// pause still waits for its key, the next command is answered, and "quit"
// ends the run as usual.
TEST_P(IgnoredSignals, StayIgnoredAndTheSessionGoesOn) {
    const ignored_case& c = GetParam();
    const expected_result first = expected_listing(direct, "select 1 as a", false);
    const expected_result second = expected_listing(direct, "select 2 as b", false);

    spawn_options options;
    options.ignored_signals = {c.signal_number};
    sqlcon_child child = spawn_sqlcon(options);
    std::string expected = banner + "\n>";
    if (c.where == waiting::pause) {
        send_input(child, login_answers() + "?select 1 as a\n");
        expected += begin_pause;
        ASSERT_TRUE(read_until(child, expected)) << child.output;
        ASSERT_TRUE(wait_local_flags(child, ICANON | ECHO, false)) << "the pause kept line mode";
    } else {
        send_input(child, login_answers());
        ASSERT_TRUE(read_until(child, expected)) << child.output;
    }
    ASSERT_EQ(kill(child.pid, c.signal_number), 0);
    if (c.where == waiting::pause) {
        EXPECT_TRUE(stays_quiet(child, 200)) << "the pause ended without a key";
        for (const std::string& next :
             {query_pause, first.head + header_pause, first.rows + "\n>"}) {
            send_key(child, "k");
            expected += next;
            ASSERT_TRUE(read_until(child, expected)) << child.output;
        }
    }
    send_input(child, "select 2 as b\nquit\n");
    expected += second.whole() + "\n>";
    EXPECT_TRUE(read_to_end(child)) << child.output;
    EXPECT_EQ(wait_exit(child), 0);
    EXPECT_EQ(child.output, expected);
    close_child(child);
}

INSTANTIATE_TEST_SUITE_P(
    ByTheParent, IgnoredSignals,
    testing::Values(ignored_case{waiting::command_prompt, SIGHUP},
                    ignored_case{waiting::pause, SIGHUP},
                    ignored_case{waiting::command_prompt, SIGINT},
                    ignored_case{waiting::pause, SIGINT}, ignored_case{waiting::pause, SIGQUIT}),
    [](const testing::TestParamInfo<ignored_case>& param_info) {
        return std::string(param_info.param.where == waiting::pause ? "Pause" : "Prompt") +
               signal_name(param_info.param.signal_number);
    });

} // namespace
