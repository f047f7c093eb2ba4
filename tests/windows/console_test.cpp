// sqlcon.exe at a Windows console: Wine runs it in a tmux pane, whose
// terminal Wine's console stands on. Keys at the pauses come through CONIN$,
// Ctrl+C through the console's control handler. SQLCON_BIN names the command
// that starts sqlcon.exe under Wine (tests/windows/run_tests.sh writes it).
// Started from the pane's shell it has a console of its own, as after a
// double-click; started through cmd, a console cmd shares. Wine takes its
// Windows locale, and so the console's code page, from the pane's LC_ALL.
// Also through pipes: TLS through Schannel, and the option files read at the
// places of Windows, as Windows editors save them.
#include <gtest/gtest.h>
#include <mysql.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "../unit/case_name.h"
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
        pane = start_pane(pane_env());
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
    // NAME=value for the pane's shell, which Wine takes its locale from.
    virtual std::vector<std::string> pane_env() const { return {}; }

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

// ---- Console set-ups: a console of sqlcon's own, or one cmd shares ----

// Names a variable of the Windows test runner; fails the test without it.
std::string runner_variable(const char* name) {
    const char* value = getenv(name);
    EXPECT_NE(value, nullptr) << name << " is set by tests/windows/run_tests.sh";
    return value != nullptr ? value : "";
}

// The name Wine gives a file of the POSIX file system.
std::string windows_path(const std::string& path) {
    std::string name = "Z:" + path;
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

// The shell command that starts sqlcon.exe in a console cmd shares: cmd
// first runs `first` (none when empty), as a user types it there. Run from
// the shell directly, sqlcon.exe has a console of its own, as after a
// double-click.
std::string through_cmd(const std::string& first = "") {
    const std::string exe = windows_path(runner_variable("SQLCON_WINDOWS_EXE"));
    return shell_quote(runner_variable("SQLCON_WINE")) + " cmd /c " +
           shell_quote(first.empty() ? exe : first + " >nul & " + exe);
}

using prompt_answers = std::vector<std::pair<std::string, std::string>>;

// Answers each prompt once it shows, counting only those shown since the
// screen was `before`.
bool answer_prompts(const tmux_pane& pane, const std::string& before,
                    const prompt_answers& answers) {
    for (const auto& [prompt, answer] : answers) {
        if (!wait_for_screen(pane, prompt, occurrences(before, prompt) + 1)) return false;
        type_text(pane, answer);
        press(pane, {"Enter"});
    }
    return true;
}

// Types `command`, then answers its prompts.
bool start_and_answer(const tmux_pane& pane, const std::string& command,
                      const prompt_answers& answers) {
    const std::string before = screen(pane);
    type_text(pane, command);
    press(pane, {"Enter"});
    return answer_prompts(pane, before, answers);
}

// The four start-up prompts and their answers for the server on `port`.
prompt_answers login_prompts(int port, const std::string& user = "root",
                             const std::string& password = "") {
    return {{"Connect to:", test_host()},
            {"Server port:", std::to_string(port)},
            {"User:", user},
            {"Password:", password}};
}

// ---- The start-up at the console ----

class WindowsConsoleStart : public WindowsConsole {
  protected:
    bool client_at_start() const override { return false; }
};

// The password is typed without echo; a refused connection waits for a key
// from the console and ends with status 1.
TEST_F(WindowsConsoleStart, PasswordUnseenAndARefusedLoginWaitsForAKey) {
    ASSERT_TRUE(start_and_answer(pane, sqlcon_binary(),
                                 login_prompts(server->port, "root", "not-the-password")))
        << screen(pane);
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

// ---- Server text at a console of code page 866 ----

// The Russian alphabet, capitals and small letters, Ё and ё.
const std::string cyrillic_letters = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
                                     "абвгдежзийклмнопрстуфхцчшщъыьэюяЁё";

// UTF-8 text in another code page, by glibc's iconv.
std::string in_code_page(const std::string& utf8, const char* code_page) {
    iconv_t cd = iconv_open(code_page, "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << code_page;
    std::string in = utf8;
    std::string out(utf8.size(), '\0');
    char* in_at = in.data();
    char* out_at = out.data();
    size_t in_left = in.size();
    size_t out_left = out.size();
    EXPECT_NE(iconv(cd, &in_at, &in_left, &out_at, &out_left), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

struct console_setup {
    const char* name;
    std::vector<std::string> env; // the pane's, which Wine takes its locale from
    bool chcp;                    // code page 866 set with chcp in cmd first
};

void PrintTo(const console_setup& c, std::ostream* os) {
    *os << c.name;
}

class CodePage866 : public WindowsConsole, public testing::WithParamInterface<console_setup> {
  protected:
    bool client_at_start() const override { return false; }
    std::vector<std::string> pane_env() const override { return GetParam().env; }
};

// Every letter passes as it is, straight from the server and converted from
// KOI8-R and Windows-1251, while control bytes are still escaped.
TEST_P(CodePage866, EveryCyrillicLetterShowsAndControlsAreEscaped) {
    const std::string command = GetParam().chcp ? through_cmd("chcp 866") : sqlcon_binary();
    ASSERT_TRUE(start_and_answer(pane, command, login_prompts(server->port))) << screen(pane);
    ASSERT_TRUE(wait_for_screen(pane, "Use 'convert' for enabling conversion of data\n\n>"))
        << screen(pane);
    const std::string letters = "\n" + cyrillic_letters + "\n";
    ASSERT_TRUE(run("select x'" + hex(in_code_page(cyrillic_letters, "CP866")) + "' as letters"))
        << screen(pane);
    EXPECT_NE(screen(pane).find(letters), std::string::npos) << screen(pane);
    ASSERT_TRUE(run("select x'" + hex(in_code_page("Мир", "CP866")) + "1B5B324A07' as controls"))
        << screen(pane);
    EXPECT_NE(screen(pane).find("\nМир\\x1B[2J\\x07\n"), std::string::npos) << screen(pane);
    const std::pair<const char*, const char*> conversions[] = {{"koi8r_cp866", "KOI8-R"},
                                                               {"cp1251_cp866", "CP1251"}};
    for (const auto& [conversion, source] : conversions) {
        SCOPED_TRACE(conversion);
        ASSERT_TRUE(run(std::string("convert ") + conversion)) << screen(pane);
        const int before = occurrences(screen(pane), letters);
        ASSERT_TRUE(run("select x'" + hex(in_code_page(cyrillic_letters, source)) + "' as t"))
            << screen(pane);
        EXPECT_EQ(occurrences(screen(pane), letters), before + 1) << screen(pane);
    }
    type_text(pane, "quit");
    press(pane, {"Enter"});
    EXPECT_EQ(exit_status(), 0) << screen(pane);
}

const console_setup code_page_setups[] = {
    // An English Windows: code page 437 until chcp 866 in the console.
    {"english_after_chcp", {}, true},
    // A Russian Windows: its consoles start at code page 866.
    {"russian", {"LC_ALL=ru_RU.UTF-8"}, false},
};

INSTANTIATE_TEST_SUITE_P(Setups, CodePage866, testing::ValuesIn(code_page_setups), name_of_case());

// At code page 65001 the UTF-8 rules hold: well-formed UTF-8 passes, a byte
// of no sequence and a C1 control are escaped.
TEST_F(WindowsConsoleStart, AtCodePage65001TheUtf8RulesHold) {
    ASSERT_TRUE(start_and_answer(pane, through_cmd("chcp 65001"), login_prompts(server->port)))
        << screen(pane);
    ASSERT_TRUE(wait_for_screen(pane, "Use 'convert' for enabling conversion of data\n\n>"))
        << screen(pane);
    ASSERT_TRUE(run("select x'" + hex(cyrillic_letters) + "80C285' as utf8")) << screen(pane);
    EXPECT_NE(screen(pane).find("\n" + cyrillic_letters + "\\x80\\xC2\\x85\n"), std::string::npos)
        << screen(pane);
    type_text(pane, "quit");
    press(pane, {"Enter"});
    EXPECT_EQ(exit_status(), 0) << screen(pane);
}

// ---- Early errors in a console of sqlcon's own ----

struct early_error {
    const char* name;
    std::string option_file; // my.ini in MYSQL_HOME
    prompt_answers answers;
    std::string message;
};

void PrintTo(const early_error& c, std::ostream* os) {
    *os << c.name;
}

class EarlyError : public WindowsConsole, public testing::WithParamInterface<early_error> {
  protected:
    bool client_at_start() const override { return false; }

    // Types the command with MYSQL_HOME naming a folder that holds the
    // case's my.ini, and answers the case's prompts.
    bool start(const std::string& command) {
        const early_error& c = GetParam();
        const std::string home = pane.dir + "/mysql-home";
        mkdir(home.c_str(), 0700);
        write_file(home + "/my.ini", c.option_file);
        return start_and_answer(pane, "MYSQL_HOME=" + shell_quote(home) + " " + command, c.answers);
    }
};

// The window would close with the report: it waits for a key first.
TEST_P(EarlyError, InAConsoleOfItsOwnWaitsForAKey) {
    ASSERT_TRUE(start(sqlcon_binary())) << screen(pane);
    ASSERT_TRUE(wait_for_screen(pane, "Press any key for exit...")) << screen(pane);
    EXPECT_NE(screen(pane).find(GetParam().message), std::string::npos) << screen(pane);
    EXPECT_NE(pane_value(pane, "pane_current_command"), "dash") << "ended without the key";
    press(pane, {"x"});
    EXPECT_EQ(exit_status(), 1) << screen(pane);
}

// cmd keeps the window and the report: the run ends at once.
TEST_P(EarlyError, InAConsoleSharedWithCmdEndsAtOnce) {
    ASSERT_TRUE(start(through_cmd())) << screen(pane);
    EXPECT_EQ(exit_status(), 1) << screen(pane);
    EXPECT_NE(screen(pane).find(GetParam().message), std::string::npos) << screen(pane);
    EXPECT_EQ(screen(pane).find("Press any key for exit..."), std::string::npos) << screen(pane);
}

const early_error early_errors[] = {
    {"option_file", "[client]\nport=70000\n", {}, "my.ini line 2"},
    {"answer_of_64_bytes",
     "",
     {{"Connect to:", std::string(64, 'h')}},
     "the host name is longer than 63 bytes; nothing is sent"},
    {"host_answer_refused", "", {{"Connect to:", "db;ssl=0"}}, "the host name holds ';' or '='"},
};

INSTANTIATE_TEST_SUITE_P(Start, EarlyError, testing::ValuesIn(early_errors), name_of_case());

// ---- What other processes read: the command line and the environment ----

// What another process reads of sqlcon.exe, named by `source` ("peb",
// "environment", ...): each line of process_view.exe's that starts so.
std::string process_view(const std::string& source) {
    const std::string exe = runner_variable("SQLCON_WINDOWS_EXE");
    const std::string viewer = exe.substr(0, exe.rfind('/')) + "/tests/windows/process_view.exe";
    std::string lines;
    for (const std::string& line :
         split_lines(command_output(shell_quote(runner_variable("SQLCON_WINE")) + " " +
                                    shell_quote(viewer) + " sqlcon.exe")))
        if (line.rfind(source + ": ", 0) == 0) lines += line + "\n";
    return lines;
}

// Secret arguments are blanked at once, the others stay, and all of them run.
TEST_F(WindowsConsoleStart, SecretArgumentsLeaveTheCommandLineOthersRead) {
    test_sql(direct, "drop user if exists 'blanked'@'%'");
    const std::string first_secret = "Not-For-Task-Manager-7";
    const std::string second_secret = "Nor-For-Process-Explorer-8";
    const std::string command =
        sqlcon_binary() + " 'select 1 as first' " +
        shell_quote("create user 'blanked'@'%' identified by '" + first_secret + "'") +
        " 'select 2 as between' " +
        shell_quote("alter user 'blanked'@'%' identified by '" + second_secret + "'") +
        " 'select 3 as last'";
    const std::string before = screen(pane);
    type_text(pane, command);
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "Connect to:")) << screen(pane);
    const std::string read = process_view("peb");
    EXPECT_NE(read, "") << "no command line read";
    for (const std::string& gone : {first_secret, second_secret, std::string("identified")})
        EXPECT_EQ(read.find(gone), std::string::npos) << read;
    for (const char* kept :
         {"\"select 1 as first\"", "\"select 2 as between\"", "\"select 3 as last\""})
        EXPECT_NE(read.find(kept), std::string::npos) << read;
    ASSERT_TRUE(answer_prompts(pane, before, login_prompts(server->port))) << screen(pane);
    ASSERT_TRUE(wait_for_screen(pane, "\nlast\n====\n3\n")) << screen(pane);
    EXPECT_EQ(test_sql_value(direct, "select count(*) from mysql.user where user = 'blanked' and "
                                     "authentication_string = password('" +
                                         second_secret + "')"),
              "1");
    type_text(pane, "quit");
    press(pane, {"Enter"});
    EXPECT_EQ(exit_status(), 0) << screen(pane);
    test_sql(direct, "drop user if exists 'blanked'@'%'");
}

// MYSQL_PWD logs in, and once the connection is made it is gone from the
// environment other processes read.
TEST_F(WindowsConsoleStart, MysqlPwdLeavesTheEnvironmentOthersRead) {
    const std::string secret = "From-The-Environment-5";
    test_sql(direct, "drop user if exists 'from_env'@'%'");
    test_sql(direct, "create user 'from_env'@'%' identified by '" + secret + "'");
    const std::string before = screen(pane);
    type_text(pane, "MYSQL_PWD=" + secret + " " + sqlcon_binary());
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "Connect to:")) << screen(pane);
    EXPECT_NE(process_view("environment").find("MYSQL_PWD=" + secret), std::string::npos)
        << "the reader sees the environment before the connection";
    ASSERT_TRUE(answer_prompts(pane, before, login_prompts(server->port, "from_env")))
        << screen(pane);
    ASSERT_TRUE(wait_for_screen(pane, "Use 'convert' for enabling conversion of data\n\n>"))
        << screen(pane);
    const std::string environment = process_view("environment");
    EXPECT_NE(environment, "") << "no environment read";
    EXPECT_EQ(environment.find(secret), std::string::npos) << environment;
    type_text(pane, "quit");
    press(pane, {"Enter"});
    EXPECT_EQ(exit_status(), 0) << screen(pane);
    test_sql(direct, "drop user if exists 'from_env'@'%'");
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

// Option files as Windows editors save them, in folders of any name: each is
// read beside sqlcon.exe and in MYSQL_HOME, and its init-command runs.
struct saved_file {
    const char* name;
    std::string bytes;
};

void PrintTo(const saved_file& c, std::ostream* os) {
    *os << c.name;
}

// What Notepad and PowerShell write: lines ending in CR LF.
std::string option_text(const std::string& name) {
    return "[client]\r\ninit-command=set @saved_as='" + name + "'\r\n";
}

// ASCII text in UTF-16 LE with its byte-order mark (Notepad's "Unicode",
// PowerShell 5's > and Out-File).
std::string utf16le(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

const saved_file saved_files[] = {
    {"ansi", option_text("ansi")},
    // Notepad's "UTF-8 with BOM", PowerShell 5's Set-Content -Encoding UTF8.
    {"utf8_mark", "\xEF\xBB\xBF" + option_text("utf8_mark")},
    {"utf16", utf16le(option_text("utf16"))},
};

class SavedOptionFile : public SharedServerTest, public testing::WithParamInterface<saved_file> {
  protected:
    // sqlcon.exe (the one under test, or a copy at `exe`) with `env`; the
    // value the option file's init-command set.
    std::string saved_as(const std::string& exe, const std::vector<std::string>& env) {
        spawn_options options;
        options.binary = runner_variable("SQLCON_WINE");
        options.args = {exe};
        // Wine reads the names of the POSIX side in the locale's character set.
        options.env = env;
        options.env.push_back("LANG=C.UTF-8");
        sqlcon_child child = spawn_sqlcon(options);
        send_input(child, login_answers() + "select @saved_as as saved\n");
        close_input(child);
        EXPECT_TRUE(read_to_end(child)) << child.output;
        wait_exit(child);
        const std::smatch found = [&] {
            std::smatch match;
            std::regex_search(child.output, match, std::regex("\nsaved *\n=+ *\n([^ \n]*) *\n"));
            return match;
        }();
        const std::string value =
            found.empty() ? "(no result)\n" + child.output + child.errors : found[1].str();
        close_child(child, child.errors);
        return value;
    }
};

TEST_P(SavedOptionFile, ReadBesideTheProgramAndInMysqlHomeWhateverTheFolder) {
    const saved_file& c = GetParam();
    const std::string exe = runner_variable("SQLCON_WINDOWS_EXE");
    // A folder named outside the ANSI code page (Windows-1252 under this
    // Wine), as a Cyrillic user name or "Программы" on an English Windows.
    for (const std::string folder_name : {"plain", "Программы"}) {
        SCOPED_TRACE(folder_name);
        const std::string top = make_temp_dir("sqlcon-winsaved");
        const std::string folder = top + "/" + folder_name;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        write_file(folder + "/my.ini", c.bytes);
        EXPECT_EQ(saved_as(exe, {"MYSQL_HOME=" + folder}), c.name) << "in MYSQL_HOME";
        write_file(folder + "/sqlcon.exe", read_file(exe));
        EXPECT_EQ(saved_as(folder + "/sqlcon.exe", {}), c.name) << "beside sqlcon.exe";
        remove_tree(top);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, SavedOptionFile, testing::ValuesIn(saved_files), name_of_case());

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
