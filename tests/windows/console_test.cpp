// sqlcon.exe at a Windows console: Wine runs it in a tmux pane, whose
// terminal Wine's console stands on. Keys at the pauses come through CONIN$,
// Ctrl+C through the console's control handler. SQLCON_BIN names the command
// that starts sqlcon.exe under Wine (tests/windows/run_tests.sh writes it).
// Also through pipes: TLS through Schannel, and the option files read at the
// places of Windows.
#include <gtest/gtest.h>
#include <mysql.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "tmux_pane.h"

namespace {

class WindowsConsole : public OwnDatabaseTest {
  protected:
    std::string own_database() const override { return "wincon"; }

    void SetUp() override {
        OwnDatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        // Screens are read back without trailing blanks: the expected lines have none.
        pane = start_pane();
        pane_started = true;
        if (client_at_start()) {
            ASSERT_TRUE(start_client_in_pane(pane, server->port)) << screen(pane);
        }
    }

    void TearDown() override {
        if (pane_started) stop_pane(pane);
        OwnDatabaseTest::TearDown();
    }

    virtual bool client_at_start() const { return true; }

    int prompts() { return occurrences(screen(pane), "\n>"); }

    bool run(const std::string& command) {
        int before = prompts();
        type_text(pane, command);
        press(pane, {"Enter"});
        return wait_for_screen(pane, "\n>", before + 1);
    }

    int exit_status() { return shell_exit_status(pane); }

    bool pane_started = false;
    tmux_pane pane;
};

// ---- Keys at the pauses ----

// A character key ends one pause; a cursor or function key gives two codes
// (0 and its extended code), so it ends two.
TEST_F(WindowsConsole, EachPauseWaitsForAKeyAndACursorKeyEndsTwo) {
    const int results = occurrences(screen(pane), "Loaded Rows");
    type_text(pane, "?select 1 as a");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "begin? Press any key for continue")) << screen(pane);
    EXPECT_EQ(screen(pane).find("mysql_query ok"), std::string::npos) << "the pause did not wait";
    press(pane, {"Down"});
    ASSERT_TRUE(wait_for_screen(pane, "header load ok... Press any key for loading data"))
        << screen(pane);
    EXPECT_EQ(occurrences(screen(pane), "Loaded Rows"), results) << screen(pane);
    press(pane, {"x"});
    ASSERT_TRUE(wait_for_screen(pane, "Loaded Rows: 1", results + 1)) << screen(pane);
    EXPECT_NE(screen(pane).find("\na\n=\n"), std::string::npos) << screen(pane);
    // Nothing pressed at the pauses reaches the next command.
    ASSERT_TRUE(run("select 7 as after_pauses")) << screen(pane);
    EXPECT_NE(screen(pane).find("\nafter_pauses\n============\n7\n"), std::string::npos)
        << screen(pane);
}

// Keys typed in one go at a pause: each key going down ends one pause, and
// what is left when the statement ends never reaches the next command.
TEST_F(WindowsConsole, KeysTypedAheadEndLaterPausesAndTheRestIsDropped) {
    const int results = occurrences(screen(pane), "Loaded Rows");
    type_text(pane, "?select 3 as c");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "begin? Press any key for continue")) << screen(pane);
    type_text(pane, "xyzw");
    ASSERT_TRUE(wait_for_screen(pane, "Loaded Rows: 1", results + 1)) << screen(pane);
    ASSERT_TRUE(run("select 8 as after_typed_ahead")) << screen(pane);
    EXPECT_NE(screen(pane).find("\nafter_typed_ahead\n=================\n8\n"), std::string::npos)
        << screen(pane);
    EXPECT_EQ(screen(pane).find("wselect"), std::string::npos) << screen(pane);
}

TEST_F(WindowsConsole, FunctionKeysAtAPauseAreOneKeyOfTwoCodes) {
    type_text(pane, "?select 2 as b");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "begin? Press any key for continue")) << screen(pane);
    press(pane, {"F5"});
    ASSERT_TRUE(wait_for_screen(pane, "header load ok... Press any key for loading data"))
        << screen(pane);
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "Loaded Rows: 1")) << screen(pane);
}

// ---- Ctrl+C ----

TEST_F(WindowsConsole, CtrlCStopsTheRunningStatementAndTheSessionGoesOn) {
    type_text(pane, "select sleep(60) as slept");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_statement_running(direct, "select sleep(60)"));
    press(pane, {"C-c"});
    ASSERT_TRUE(wait_for_screen(pane, "Error #1317\nQuery execution was interrupted\n"))
        << screen(pane);
    ASSERT_TRUE(run("select 5 as next_one")) << screen(pane);
    EXPECT_NE(screen(pane).find("\nnext_one\n========\n5\n"), std::string::npos) << screen(pane);
    type_text(pane, "quit");
    press(pane, {"Enter"});
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(WindowsConsole, SecondCtrlCEndsTheRunWithStatus130) {
    type_text(pane, "select sleep(30)");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_statement_running(direct, "select sleep(30)"));
    EXPECT_EQ(ctrl_c_twice_with_server_stopped(pane, server->pid), 130) << screen(pane);
}

// ---- Exit statuses and display at the console ----

TEST_F(WindowsConsole, QuitEndsWithStatusZero) {
    type_text(pane, "quit");
    press(pane, {"Enter"});
    EXPECT_EQ(exit_status(), 0);
}

TEST_F(WindowsConsole, ControlBytesFromTheServerAreShownEscaped) {
    ASSERT_TRUE(run("select concat('a', char(27), '[31mb') as v")) << screen(pane);
    EXPECT_NE(screen(pane).find("a\\x1B[31mb"), std::string::npos) << screen(pane);
}

// ---- The start-up at the console ----

class WindowsConsoleStart : public WindowsConsole {
  protected:
    bool client_at_start() const override { return false; }
};

// The password is typed without echo; a refused connection waits for a key
// from the console and ends with status 1.
TEST_F(WindowsConsoleStart, PasswordUnseenAndARefusedLoginWaitsForAKey) {
    type_text(pane, sqlcon_binary());
    press(pane, {"Enter"});
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"Connect to:", test_host()},
        {"Server port:", std::to_string(server->port)},
        {"User:", "root"},
        {"Password:", "not-the-password"}};
    for (const auto& [prompt, answer] : answers) {
        ASSERT_TRUE(wait_for_screen(pane, prompt)) << screen(pane);
        type_text(pane, answer);
        press(pane, {"Enter"});
    }
    ASSERT_TRUE(wait_for_screen(pane, "Press any key for exit...")) << screen(pane);
    EXPECT_NE(screen(pane).find("Error #1045\n"), std::string::npos) << screen(pane);
    EXPECT_EQ(screen(pane).find("not-the-password"), std::string::npos) << screen(pane);
    press(pane, {"x"});
    EXPECT_EQ(exit_status(), 1) << screen(pane);
}

// A script piped in while the console is there: Ctrl+C stops the statement,
// nothing after it runs, and the run ends with status 130.
TEST_F(WindowsConsoleStart, CtrlCStopsAScriptsStatementAndEndsTheRun) {
    const std::string script =
        login_answers(server->port) + "select sleep(30) as slept\nselect 7 as after_stop\n";
    write_file(pane.home + "/script.sql", script);
    type_text(pane, sqlcon_binary() + " < " + pane.home + "/script.sql");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_statement_running(direct, "select sleep(30)")) << screen(pane);
    press(pane, {"C-c"});
    EXPECT_EQ(exit_status(), 130) << screen(pane);
    EXPECT_NE(screen(pane).find("Error #1317\nQuery execution was interrupted\n"),
              std::string::npos)
        << screen(pane);
    EXPECT_EQ(screen(pane).find("after_stop"), std::string::npos) << screen(pane);
}

// ---- Through pipes: TLS and the option files ----

class WindowsPipes : public SharedServerTest {};

TEST_F(WindowsPipes, TlsThroughSchannelAndAnUntrustedCertificateRefused) {
    REQUIRE_SERVER(check_own_servers());
    own_server tls = start_tls_server("on");
    client_run used = run_with_option_file(
        "[client]\nssl=1\n", login_answers(tls.port) + "show status like 'Ssl_version'\n");
    EXPECT_EQ(used.status, 0) << used.output << used.errors;
    EXPECT_TRUE(std::regex_search(used.output, std::regex("\nSsl_version +TLSv1\\.[23] +\n")))
        << used.output;
    // The test's CA is in no store Windows trusts: verifying must refuse.
    client_run refused =
        run_with_option_file("[client]\nssl-verify-server-cert=1\n", login_answers(tls.port));
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find("Error #2026"), std::string::npos) << refused.output;
    stop_own_server(tls);
}

// sqlcon's own reading of the option files names an option it does not know;
// that shows which files it reads.
TEST_F(WindowsPipes, OptionFilesAreReadInTheProgramsFolderAndMysqlHome) {
    const char* exe = getenv("SQLCON_WINDOWS_EXE");
    ASSERT_NE(exe, nullptr) << "SQLCON_WINDOWS_EXE names the sqlcon.exe under test";
    const char* wine = getenv("SQLCON_WINE");
    ASSERT_NE(wine, nullptr) << "SQLCON_WINE names the command that runs a Windows program";
    const std::string bad = "[client]\nno-such-option\n";
    for (const char* name : {"my.ini", "my.cnf"}) {
        SCOPED_TRACE(name);
        const std::string dir = make_temp_dir("sqlcon-winfolder");
        write_file(dir + "/sqlcon.exe", read_file(exe));
        write_file(dir + "/" + name, bad);
        spawn_options options;
        options.binary = wine;
        options.args = {dir + "/sqlcon.exe"};
        sqlcon_child child = spawn_sqlcon(options);
        close_input(child);
        ASSERT_TRUE(read_to_end(child));
        wait_exit(child);
        EXPECT_NE(child.errors.find(std::string(name) + " line 2: unknown option 'no-such-option'"),
                  std::string::npos)
            << child.errors;
        close_child(child, child.errors);
        remove_tree(dir);

        const std::string home = make_temp_dir("sqlcon-winhome");
        write_file(home + "/" + name, bad);
        spawn_options from_home;
        from_home.env = {"MYSQL_HOME=" + home};
        sqlcon_child second = spawn_sqlcon(from_home);
        close_input(second);
        ASSERT_TRUE(read_to_end(second));
        wait_exit(second);
        EXPECT_NE(
            second.errors.find(std::string(name) + " line 2: unknown option 'no-such-option'"),
            std::string::npos)
            << second.errors;
        close_child(second, second.errors);
        remove_tree(home);
    }
}

// A file others may write to is refused by its access list (Wine gives a
// file the list its POSIX mode stands for); a UTF-16 file, as PowerShell
// writes one, is read as its text.
TEST_F(WindowsPipes, AFileOthersMayChangeIsRefusedAndUtf16IsRead) {
    const std::string home = make_temp_dir("sqlcon-winhome");
    // sqlcon.exe with `text` as MYSQL_HOME's my.ini, of the mode given.
    auto run_with_ini = [&](const std::string& text, mode_t mode) {
        write_file(home + "/my.ini", text);
        chmod((home + "/my.ini").c_str(), mode);
        spawn_options options;
        options.no_terminal = true;
        options.env = {"MYSQL_HOME=" + home};
        sqlcon_child child = spawn_sqlcon(options);
        send_input(child, login_answers());
        close_input(child);
        EXPECT_TRUE(read_to_end(child));
        client_run run{wait_exit(child), child.output, child.errors, home};
        close_child(child, child.errors);
        return run;
    };
    const client_run open_file = run_with_ini("[client]\nssl-mode=REQUIRED\n", 0666);
    EXPECT_EQ(open_file.status, 1);
    EXPECT_EQ(open_file.output, "");
    EXPECT_NE(open_file.errors.find("my.ini: others may change it: its access list lets "),
              std::string::npos)
        << open_file.errors;

    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[client]\r\nssl-mode=REQUIRED\r\n"))
        utf16 += std::string{c, '\0'};
    // The suite's server has no TLS: the policy read from the file refuses it.
    const client_run read_run = run_with_ini(utf16, 0600);
    EXPECT_EQ(read_run.status, 1);
    EXPECT_NE(read_run.output.find("Error #2026"), std::string::npos) << read_run.output;
    remove_tree(home);
}

} // namespace
