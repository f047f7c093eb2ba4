// An interactive session on a pseudo-terminal (standard input and output both
// on it), byte for byte: however the client ends, bracketed paste is switched
// off after the last thing it wrote and the terminal's settings are as before,
// and a signal that ends it at a prompt leaves the shell a line of its own.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <termios.h>

#include "../unit/case_name.h"
#include "harness.h"

namespace {

constexpr char paste_on[] = "\x1b[?2004h";
constexpr char paste_off[] = "\x1b[?2004l";

// The answers typed on the terminal, each once its prompt shows; false when a
// prompt did not come.
bool answer_prompts(sqlcon_child& child, const std::vector<std::string>& answers) {
    const char* const prompts[] = {"Connect to: ", "Server port: ", "User: ", "Password: "};
    for (size_t i = 0; i < answers.size(); ++i) {
        if (!read_terminal_until(child, prompts[i])) return false;
        send_key(child, answers[i] + "\r");
    }
    return true;
}

// The start-up answers of a case: "@" stands for the test server's host and
// "#" for its port.
std::vector<std::string> answers_of(const std::vector<std::string>& pattern) {
    std::vector<std::string> answers;
    for (const std::string& answer : pattern)
        answers.push_back(answer == "@"   ? std::string(test_host())
                          : answer == "#" ? std::to_string(test_port())
                                          : answer);
    return answers;
}

const std::vector<std::string> good_answers = {"@", "#", "root", ""};

sqlcon_child spawn_interactive(int columns = 0) {
    spawn_options options;
    options.stdin_on_pty = true;
    options.stdout_on_pty = true;
    options.pty_columns = columns;
    options.env = {"LANG=C.UTF-8", "TERM=xterm", "SQLCON_HISTFILE="};
    return spawn_sqlcon(options);
}

// Bracketed paste was switched on, and off again after it and after
// everything else the client wrote to the terminal.
testing::AssertionResult paste_left_off(const std::string& shown) {
    const size_t on = shown.rfind(paste_on);
    const size_t off = shown.rfind(paste_off);
    if (on == std::string::npos) return testing::AssertionFailure() << "never switched on";
    if (off == std::string::npos || off < on)
        return testing::AssertionFailure() << "left on: " << testing::PrintToString(shown);
    if (off + sizeof paste_off - 1 != shown.size())
        return testing::AssertionFailure()
               << "written after it: " << testing::PrintToString(shown.substr(off));
    return testing::AssertionSuccess();
}

struct exit_case {
    const char* name;
    std::vector<std::string> answers; // typed at the start-up prompts
    const char* wait_for;             // then, once this shows,
    std::string keys;                 // these are typed (none: nothing is waited for)
    int status;
};

void PrintTo(const exit_case& c, std::ostream* os) {
    *os << c.name;
}

class TerminalExit : public SharedServerTest, public testing::WithParamInterface<exit_case> {};

TEST_P(TerminalExit, BracketedPasteIsOffAndTheSettingsAreBack) {
    const exit_case& c = GetParam();
    sqlcon_child child = spawn_interactive();
    const termios before = terminal_settings(child);
    ASSERT_TRUE(answer_prompts(child, answers_of(c.answers)))
        << testing::PrintToString(child.terminal);
    if (!c.keys.empty()) {
        ASSERT_TRUE(read_terminal_until(child, c.wait_for))
            << testing::PrintToString(child.terminal);
        send_key(child, c.keys);
    }
    EXPECT_EQ(wait_exit(child), c.status);
    read_terminal_until(child, paste_off, 2000);
    EXPECT_TRUE(paste_left_off(child.terminal));
    const termios after = terminal_settings(child);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    close_child(child, child.errors); // the refusals say why on standard error
}

const exit_case exit_cases[] = {
    {"quit", good_answers, "\n>", "quit\r", 0},
    {"end of input at the prompt", good_answers, "\n>", "\x04", 0},
    {"end of input at a start-up prompt", {}, "Connect to: ", "\x04", 0},
    {"refused login", {"@", "#", "no_such_user", "x"}, "Press any key for exit...", " ", 1},
    {"overlong answer", {std::string(64, 'h')}, "", "", 1},
    {"port out of range", {"@", "65536"}, "", "", 1},
};

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalExit, testing::ValuesIn(exit_cases), name_of_case());

// ---- Signals at the prompt ----

struct signal_case {
    const char* name;
    int signal_number;
    std::string typed; // at the command prompt
    std::string then;  // a key pressed once the line is drawn
    int columns;
    std::string leave; // what must stand between the typed line and paste_off
};

void PrintTo(const signal_case& c, std::ostream* os) {
    *os << c.name;
}

class PromptSignal : public SharedServerTest, public testing::WithParamInterface<signal_case> {};

TEST_P(PromptSignal, EndsTheTypedLineFirst) {
    const signal_case& c = GetParam();
    sqlcon_child child = spawn_interactive(c.columns);
    ASSERT_TRUE(answer_prompts(child, answers_of(good_answers)))
        << testing::PrintToString(child.terminal);
    ASSERT_TRUE(read_terminal_until(child, "\n>")) << testing::PrintToString(child.terminal);
    const size_t from = child.terminal.size();
    send_key(child, c.typed);
    // The line's last character drawn: the editor has taken every key.
    ASSERT_TRUE(read_terminal_until(child, "end", 10000, from));
    if (!c.then.empty()) {
        // The key's moves drawn too.
        const size_t moved_from = child.terminal.size();
        send_key(child, c.then);
        ASSERT_TRUE(read_terminal_until(child, "\x1b[", 10000, moved_from));
    }
    kill(child.pid, c.signal_number);
    EXPECT_EQ(wait_exit(child), 128 + c.signal_number);
    read_terminal_until(child, paste_off, 2000, from);
    const std::string tail = child.terminal.substr(from);
    const std::string expected_end = c.leave + paste_off;
    ASSERT_GE(tail.size(), expected_end.size()) << testing::PrintToString(tail);
    EXPECT_EQ(tail.substr(tail.size() - expected_end.size()), expected_end)
        << testing::PrintToString(tail);
    close_child(child);
}

// A line of 50 characters at 20 columns: the prompt and the line take rows 0
// to 2. After Home the cursor is on the first row: two rows down, then the
// line end (the terminal makes its LF a CR LF).
const signal_case signal_cases[] = {
    {"terminate", SIGTERM, "select 'half typed end", "", 0, "end\r\r\n"},
    {"hang up", SIGHUP, "select 'half typed end", "", 0, "end\r\r\n"},
    {"terminate on an upper row", SIGTERM, "select '" + std::string(39, 'x') + "' end", "\x1b[H",
     20, "\x1b[2B\r\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Signals, PromptSignal, testing::ValuesIn(signal_cases), name_of_case());

} // namespace
