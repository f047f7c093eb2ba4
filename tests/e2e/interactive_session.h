// The fixture of the tests that drive sqlcon at a real terminal (tmux): a
// pane running a shell, the suite's own server, and helpers that type and
// wait for what the screen shows.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tmux_pane.h"

// Every wait has a deadline far beyond what a loaded machine needs: the tests
// wait for what shows on the screen, never for a fixed time.
class Interactive : public OwnDatabaseTest {
  protected:
    std::string own_database() const override { return "tty"; }
    void SetUp() override {
        OwnDatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        pane = start_pane(pane_env);
        pane_started = true;
    }
    void TearDown() override {
        if (pane_started) stop_pane(pane);
        OwnDatabaseTest::TearDown();
    }

    bool start_client() { return start_client_in_pane(pane, server->port); }

    // Prompts on the screen so far: each command ends with one more.
    int prompts() { return occurrences(screen(pane), "\n>"); }

    // Types a command, presses Enter and waits for the next prompt.
    bool run(const std::string& command, int timeout_ms = 60000) {
        int before = prompts();
        type_text(pane, command);
        press(pane, {"Enter"});
        return wait_for_screen(pane, "\n>", before + 1, timeout_ms);
    }

    // Types `typed`, presses `keys`, types `typed_after` and presses Enter;
    // waits for the next prompt.
    bool edit_and_enter(const std::string& typed, const std::vector<std::string>& keys,
                        const std::string& typed_after) {
        int before = prompts();
        type_text(pane, typed);
        press(pane, keys);
        if (!typed_after.empty()) type_text(pane, typed_after);
        press(pane, {"Enter"});
        return wait_for_screen(pane, "\n>", before + 1);
    }

    // Types a command and presses Enter; waits until the server runs a
    // statement that starts with `running` (by default, the command itself).
    bool send_running(const std::string& command, const std::string& running = "") {
        type_text(pane, command);
        press(pane, {"Enter"});
        return wait_statement_running(direct, running.empty() ? command : running);
    }

    // Ctrl+Z; once the shell has the terminal back, as it was before the
    // client changed it, fg.
    bool stop_and_resume() {
        press(pane, {"C-z"});
        if (!wait_for_screen(pane, "Stopped")) return false;
        EXPECT_TRUE(wait_pane_flags(pane, ICANON | ECHO, true, 0)) << "terminal left changed";
        type_text(pane, "fg");
        press(pane, {"Enter"});
        return true;
    }

    // The number of connections the server has besides the direct one.
    int other_connections() {
        return std::stoi(test_sql_value(
            direct, "select count(*) from information_schema.processlist where id <> "
                    "connection_id() and command <> 'Daemon'"));
    }

    // Leaves the client with quit; its exit status.
    int quit() {
        type_text(pane, "quit");
        press(pane, {"Enter"});
        return exit_status();
    }

    int exit_status() { return shell_exit_status(pane); }

    std::vector<std::string> pane_env;
    bool pane_started = false;
    tmux_pane pane;
};
