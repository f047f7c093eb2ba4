// sqlcon at a real terminal (tmux): line editing, history, bracketed paste,
// Ctrl+C, Ctrl+Z and the keys at pauses. The suite has a server of its own,
// so that its process list shows only this suite's connections.
#include <gtest/gtest.h>
#include <mysql.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "interactive_session.h"
#include "tmux_pane.h"

namespace {

// ---- Line editing ----

// A line edited at the prompt, and what the check looks for in what it gives.
struct edit_case {
    const char* name;
    const char* typed;             // typed first, literally
    std::vector<std::string> keys; // then pressed
    const char* typed_after;       // then typed
    const char* expected;          // the column header, or the line as it is run
};

void PrintTo(const edit_case& c, std::ostream* os) {
    *os << c.name << ": typed " << testing::PrintToString(std::string(c.typed)) << ", keys";
    for (const std::string& key : c.keys)
        *os << ' ' << key;
    *os << ", then typed " << testing::PrintToString(std::string(c.typed_after)) << ", expected "
        << testing::PrintToString(std::string(c.expected));
}

TEST_F(Interactive, EditingKeysChangeWhatIsSent) {
    const edit_case cases[] = {
        {"left arrow",
         "select 1 as moved",
         {"Left", "Left", "Left", "Left", "Left"},
         "re",
         "removed"},
        {"home and end", "elect 2 as home_en", {"Home", "s", "End"}, "d", "home_end"},
        {"ctrl a and e", "elect 3 as ctrl_a", {"C-a", "s", "C-e"}, "e", "ctrl_ae"},
        {"backspace and delete", "select 4 as bxxd", {"Left", "Left", "BSpace", "DC"}, "", "bd"},
        {"ctrl k",
         "select 5 as kept trailing",
         {"Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "C-k"},
         "",
         "kept"},
        {"ctrl u", "junk", {"C-u"}, "select 6 as after_u", "after_u"},
        {"ctrl w", "select 7 as wrong", {"C-w"}, "good", "good"},
        {"utf-8 character",
         "select 'жы' as u8",
         {"Left", "Left", "Left", "Left", "Left", "Left", "Left", "BSpace"},
         "",
         "u8"},
    };
    ASSERT_TRUE(start_client()) << screen(pane);
    for (const edit_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        ASSERT_TRUE(edit_and_enter(c.typed, c.keys, c.typed_after)) << screen(pane);
        const std::string expected = c.expected;
        std::string shown = screen(pane);
        EXPECT_NE(shown.find("\n\n" + expected + "\n" + std::string(expected.size(), '=')),
                  std::string::npos)
            << shown;
    }
    // One Backspace took one whole character of two bytes.
    EXPECT_NE(screen(pane).find("\nu8\n==\nж\n"), std::string::npos) << screen(pane);

    // Up, Down and Ctrl+R reach what was entered.
    int before = prompts();
    press(pane, {"Up", "Up", "Down", "Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    EXPECT_EQ(occurrences(screen(pane), "\nu8\n=="), 2);
    press(pane, {"C-r"});
    type_text(pane, "after_");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\nafter_u\n=======", 2)) << screen(pane);
}

TEST_F(Interactive, OverlongEditedLineIsNotRun) {
    ASSERT_TRUE(start_client()) << screen(pane);
    std::string line = "select '" + std::string(1024 - 14, 'a') + "' as x";
    ASSERT_EQ(line.size(), 1024u);
    ASSERT_TRUE(run(line)) << screen(pane);
    EXPECT_NE(screen(pane).find("command too long (more than 1023 bytes), not executed"),
              std::string::npos);
    // One byte less is sent.
    std::string fits = "select '" + std::string(1023 - 14, 'b') + "' as x";
    ASSERT_TRUE(run(fits)) << screen(pane);
    EXPECT_EQ(occurrences(screen(pane), "command too long"), 1);
    EXPECT_NE(screen(pane).find("\n" + std::string(1009, 'b') + "\nLoaded Rows: 1"),
              std::string::npos);
}

// ---- History ----

TEST_F(Interactive, HistoryIsKeptAcrossRunsWithoutSecrets) {
    std::string file = pane.home + "/.sqlcon_history";
    write_file(file, "select 100 as earlier\n");
    ASSERT_EQ(chmod(file.c_str(), 0644), 0);

    ASSERT_TRUE(start_client()) << screen(pane);
    ASSERT_TRUE(run("select 101 as a"));
    ASSERT_TRUE(run("select 101 as a"));
    ASSERT_TRUE(run("create user if not exists nobody@localhost IdEnTiFiEd by 'hunter2'"));
    ASSERT_TRUE(run("select 'set PassWord' as b"));
    ASSERT_TRUE(run("select 102 as c"));
    // In memory the secret lines are there for Up.
    press(pane, {"Up", "Up"});
    ASSERT_TRUE(wait_for_screen(pane, ">select 'set PassWord' as b", 2)) << screen(pane);
    press(pane, {"C-u"});
    ASSERT_EQ(quit(), 0);

    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(file), "select 100 as earlier\nselect 101 as a\nselect 102 as c\nquit\n");

    // The next run finds them with Up.
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    press(pane, {"Up", "Up", "Up", "Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    EXPECT_EQ(occurrences(screen(pane), "\na\n===\n101\n"), 3) << screen(pane);
    press(pane, {"Up", "Up", "Up", "Up", "Up", "Up", "Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\nearlier\n=======\n100\n")) << screen(pane);
}

class InteractiveSmallHistory : public Interactive {
  protected:
    InteractiveSmallHistory() {
        pane_env = {"SQLCON_HISTSIZE=2", "SQLCON_HISTFILE=" + std::string("hist/file")};
    }
};

TEST_F(InteractiveSmallHistory, SizeAndPathComeFromTheEnvironment) {
    type_text(pane, "cd " + pane.home + " && mkdir hist");
    press(pane, {"Enter"});
    ASSERT_TRUE(start_client()) << screen(pane);
    for (const char* command : {"select 1", "select 2", "select 3"})
        ASSERT_TRUE(run(command));
    ASSERT_EQ(quit(), 0);
    ASSERT_TRUE(start_client()) << screen(pane);
    ASSERT_EQ(quit(), 0);
    // Each save keeps the file at its last two entries; the second run's quit
    // repeats the last one and is not saved again.
    EXPECT_EQ(read_file(pane.home + "/hist/file"), "select 3\nquit\n");
}

// ---- Paste ----

TEST_F(Interactive, PastedLinesRunAsOneStatementOnEnter) {
    test_sql(direct, "create table tty.t (name varchar(10))");
    test_sql(direct, "insert into tty.t values ('alice'), ('bob')");
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    paste_text(pane, "DELETE FROM tty.t\nWHERE name='bob'\n");
    ASSERT_TRUE(wait_for_screen(pane, ">DELETE FROM tty.t\nWHERE name='bob'")) << screen(pane);
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    EXPECT_NE(screen(pane).find("Affected Rows: 1"), std::string::npos) << screen(pane);
    EXPECT_EQ(test_sql_value(direct, "select group_concat(name) from tty.t"), "alice");
}

// ---- Ctrl+C ----

TEST_F(Interactive, CtrlCAtThePromptDropsTheLine) {
    ASSERT_TRUE(start_client()) << screen(pane);
    type_text(pane, "select 1 as dropped");
    press(pane, {"C-c"});
    ASSERT_TRUE(run("select 2 as fresh")) << screen(pane);
    std::string shown = screen(pane);
    EXPECT_NE(shown.find("\nfresh\n=====\n2\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\ndropped\n"), std::string::npos) << shown;
}

TEST_F(Interactive, CtrlCStopsASleepAndTheSessionGoesOn) {
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    ASSERT_TRUE(send_running("select sleep(30)"));
    press(pane, {"C-c"});
    // Well before the sleep's 30 seconds end on their own.
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1, 20000)) << screen(pane);
    ASSERT_TRUE(run("select 3 as after_stop")) << screen(pane);
    EXPECT_NE(screen(pane).find("\nafter_stop\n==========\n3\n"), std::string::npos);
    // Only the client's own connection is left.
    wait_until([&] { return other_connections() == 1; });
    EXPECT_EQ(other_connections(), 1);
}

TEST_F(Interactive, CtrlCDuringAnUpdateChangesNoRow) {
    test_sql(direct, "create table tty.t (c varchar(2)) engine=InnoDB");
    test_sql(direct, "insert into tty.t values ('a'), ('b'), ('c'), ('d'), ('e'), ('f')");
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    ASSERT_TRUE(send_running("update tty.t set c='ZZ' where sleep(0.5)=0", "update tty.t"));
    press(pane, {"C-c"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    EXPECT_NE(screen(pane).find("Error #1317\nQuery execution was interrupted\n"),
              std::string::npos)
        << screen(pane);
    // The statement is over on the server, not running on behind the prompt.
    EXPECT_EQ(test_sql_value(direct, "select count(*) from information_schema.processlist "
                                     "where info like 'update tty.t%'"),
              "0");
    EXPECT_EQ(test_sql_value(direct, "select count(*) from tty.t where c='ZZ'"), "0");
}

TEST_F(Interactive, CtrlCStopsAStreamedResult) {
    ASSERT_TRUE(start_client()) << screen(pane);
    ASSERT_TRUE(send_running("_select seq from tty.seq_1_to_1000000",
                             "select seq from tty.seq_1_to_1000000"));
    press(pane, {"C-c"});
    // The screen keeps only its last lines of a long listing: the end is what counts.
    ASSERT_TRUE(wait_for_screen(pane, "Loaded Rows: "));
    ASSERT_TRUE(wait_for_screen(pane, "Query execution was interrupted\n\n>")) << screen(pane);
    std::string shown = screen(pane);
    size_t loaded = shown.rfind("Loaded Rows: ");
    long long rows = std::stoll(shown.substr(loaded + 13));
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 1000000);
    ASSERT_TRUE(run("select 4 as same_connection")) << screen(pane);
    EXPECT_NE(screen(pane).find("\nsame_connection\n"), std::string::npos);
}

struct pause_case {
    const char* name;
    const char* command;
    int keys_before; // keys pressed before Ctrl+C, one per pause
};

void PrintTo(const pause_case& c, std::ostream* os) {
    *os << c.name << ": " << c.command << ", Ctrl+C after " << c.keys_before << " keys";
}

TEST_F(Interactive, CtrlCAtAPauseEndsTheStatement) {
    test_sql(direct, "create table tty.t (c varchar(2))");
    test_sql(direct, "insert into tty.t values ('a')");
    const pause_case cases[] = {
        {"begin, not sent", "?update tty.t set c='B'", 0},
        {"after it ran, result dropped", "?_select seq as dropped from tty.seq_1_to_100000", 1},
        {"at the header", "?select seq as header from tty.seq_1_to_3", 2},
    };
    ASSERT_TRUE(start_client()) << screen(pane);
    for (const pause_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        int before = prompts();
        int pauses = occurrences(screen(pane), "Press any key");
        int results = occurrences(screen(pane), "Loaded Rows");
        type_text(pane, c.command);
        press(pane, {"Enter"});
        for (int i = 0; i <= c.keys_before; ++i) {
            ASSERT_TRUE(wait_for_screen(pane, "Press any key", pauses + i + 1)) << screen(pane);
            press(pane, {i < c.keys_before ? "x" : "C-c"});
        }
        ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
        EXPECT_EQ(occurrences(screen(pane), "Loaded Rows"), results) << screen(pane);
        ASSERT_TRUE(run("select 5 as next_one")) << screen(pane);
        EXPECT_NE(screen(pane).find("\nnext_one\n========\n5\n"), std::string::npos);
        test_sql(direct, "select 1"); // the direct connection stays in use too
    }
    EXPECT_EQ(test_sql_value(direct, "select c from tty.t"), "a");
}

// The second connection that would send the stop is refused: that is told at
// once, and control comes back within seconds, not once the statement has
// ended on its own: the statement's connection is shut down and reported lost.
TEST_F(Interactive, AStopThatCannotBeSentIsReportedAtOnce) {
    test_sql(direct, "create user lonely@'%' with max_user_connections 1");
    ASSERT_TRUE(start_client_in_pane(pane, server->port, "lonely")) << screen(pane);
    ASSERT_TRUE(send_running("select sleep(60)"));
    const long long pressed = now_ms();
    press(pane, {"C-c"});
    EXPECT_TRUE(wait_for_screen(pane, "cannot stop the statement on the server: #1226", 1, 20000))
        << screen(pane);
    EXPECT_TRUE(wait_for_screen(pane,
                                "Error #2013\nLost connection to server during query: the server "
                                "refused to stop the statement\n\n>",
                                1, 20000))
        << screen(pane);
    EXPECT_LT(now_ms() - pressed, 20000) << "control came back only after the statement";
    test_sql(direct, "kill query user lonely");
    test_sql(direct, "drop user lonely@'%'");
}

TEST_F(Interactive, SecondCtrlCEndsTheRunWhenTheServerDoesNotAnswer) {
    ASSERT_TRUE(start_client()) << screen(pane);
    ASSERT_TRUE(send_running("select sleep(30)"));
    EXPECT_EQ(ctrl_c_twice_with_server_stopped(pane, server->pid), 130) << screen(pane);
    EXPECT_TRUE(wait_pane_flags(pane, ICANON | ECHO, true, 0)) << "terminal left changed";
}

TEST_F(Interactive, CtrlCAtThePasswordPromptEndsTheRun) {
    type_text(pane, sqlcon_binary());
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "Connect to:"));
    press(pane, {"Enter", "Enter", "Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "Password:"));
    ASSERT_TRUE(wait_pane_flags(pane, ECHO, false));
    press(pane, {"C-c"});
    EXPECT_EQ(exit_status(), 130);
    EXPECT_TRUE(wait_pane_flags(pane, ECHO, true, 0));
}

// ---- Ctrl+Z ----

TEST_F(Interactive, StopAtThePasswordPromptKeepsEchoOffAfterward) {
    ASSERT_TRUE(start_client_to_password(pane, server->port)) << screen(pane);
    ASSERT_TRUE(wait_pane_flags(pane, ECHO, false));
    // The shell has the terminal as it was before the prompt.
    ASSERT_TRUE(stop_and_resume()) << screen(pane);
    ASSERT_TRUE(wait_pane_flags(pane, ECHO, false)) << "echo came back on after the stop";
    type_text(pane, "secret");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "Access denied")) << screen(pane);
    EXPECT_EQ(screen(pane).find("secret"), std::string::npos) << screen(pane);
}

TEST_F(Interactive, StopAtAPauseGivesBackTheKeyboardModeAfterward) {
    ASSERT_TRUE(start_client()) << screen(pane);
    type_text(pane, "?select 1 as a");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "begin? Press any key"));
    ASSERT_TRUE(wait_pane_flags(pane, ICANON | ECHO, false));
    ASSERT_TRUE(stop_and_resume()) << screen(pane);
    ASSERT_TRUE(wait_pane_flags(pane, ICANON | ECHO, false)) << "the pause is cooked after fg";
    // The message is shown again below the shell's lines.
    ASSERT_TRUE(wait_for_screen(pane, "begin? Press any key", 2)) << screen(pane);
    int before = prompts();
    press(pane, {"x", "y", "z"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    EXPECT_NE(screen(pane).find("\na\n=\nheader load ok... Press any key for loading data\n1\n"
                                "Loaded Rows: 1\n"),
              std::string::npos)
        << screen(pane);
}

TEST_F(Interactive, StopAtThePromptShowsTheLineAgain) {
    ASSERT_TRUE(start_client()) << screen(pane);
    type_text(pane, "select 6 as");
    ASSERT_TRUE(stop_and_resume()) << screen(pane);
    ASSERT_TRUE(wait_for_screen(pane, ">select 6 as", 2)) << screen(pane);
    ASSERT_TRUE(run(" resumed")) << screen(pane);
    EXPECT_NE(screen(pane).find("\nresumed\n=======\n6\n"), std::string::npos) << screen(pane);
}

// ---- Keys at pauses ----

TEST_F(Interactive, TwoByteCharacterEndsOnePauseAndNothingReachesTheNextLine) {
    ASSERT_TRUE(start_client()) << screen(pane);
    type_text(pane, "?select 1 as a");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "begin? Press any key"));
    type_text(pane, "ж");
    ASSERT_TRUE(wait_for_screen(pane, "mysql_query ok... Press any key")) << screen(pane);
    type_text(pane, "ы");
    ASSERT_TRUE(wait_for_screen(pane, "header load ok... Press any key")) << screen(pane);
    // Had a second byte ended a pause of its own, a key below would be left
    // for the command line. Keys typed at the last pause beyond the one it
    // takes are dropped.
    int before = prompts();
    type_text(pane, "яq");
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    ASSERT_TRUE(run("select 7 as clean")) << screen(pane);
    EXPECT_NE(screen(pane).find("\nclean\n=====\n7\n"), std::string::npos) << screen(pane);
}

// ---- Pastes and keys typed ahead ----

// Lines "select N as leakN;", `count` of them, cut to `bytes` when given.
std::string leaking_lines(int count, size_t bytes = std::string::npos) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "select " + std::to_string(i) + " as leak" + std::to_string(i) + ";\n";
    return text.substr(0, bytes);
}

// A whole paste at a pause is one key press: it ends that pause only, and
// none of it reaches the next pause or the command line.
TEST_F(Interactive, APasteAtAPauseIsOneKeyPress) {
    ASSERT_TRUE(start_client()) << screen(pane);
    // 274 bytes: more than a pause's buffer of old held; 60 lines.
    for (const std::string& paste : {leaking_lines(14, 274), leaking_lines(60)}) {
        const size_t lines = paste.size();
        SCOPED_TRACE(lines);
        int pauses = occurrences(screen(pane), "mysql_query ok... Press any key");
        int before = prompts();
        type_text(pane, "?do " + std::to_string(lines));
        press(pane, {"Enter"});
        ASSERT_TRUE(wait_for_screen(pane, "begin? Press any key", pauses + 1)) << screen(pane);
        paste_text(pane, paste);
        ASSERT_TRUE(wait_for_screen(pane, "mysql_query ok... Press any key", pauses + 1))
            << screen(pane);
        press(pane, {"x"});
        ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
        ASSERT_TRUE(run("select 7 as clean")) << screen(pane);
        std::string shown = screen(pane);
        EXPECT_NE(shown.find("\nOk\n\n>select 7 as clean\n"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("leak"), std::string::npos) << shown;
    }
}

// A paste while a statement runs waits, line ends kept, for Enter at the
// next prompt; then it runs as one statement.
TEST_F(Interactive, APasteDuringAStatementRunsOnlyOnEnter) {
    test_sql(direct, "create table tty.d (id int)");
    test_sql(direct, "insert into tty.d values (1), (2), (3)");
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    ASSERT_TRUE(send_running("select sleep(2)"));
    paste_text(pane, "delete from tty.d\nwhere id = 2");
    ASSERT_TRUE(wait_for_screen(pane, "\n>delete from tty.d\nwhere id = 2")) << screen(pane);
    EXPECT_EQ(prompts(), before + 1) << screen(pane);
    EXPECT_EQ(test_sql_value(direct, "select count(*) from tty.d"), "3");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 2)) << screen(pane);
    EXPECT_NE(screen(pane).find("Affected Rows: 1"), std::string::npos) << screen(pane);
    EXPECT_EQ(test_sql_value(direct, "select group_concat(id order by id) from tty.d"), "1,3");
}

// Keys typed while a statement runs go to the next line, Enter included.
TEST_F(Interactive, KeysTypedDuringAStatementGoToTheNextLine) {
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    ASSERT_TRUE(send_running("select sleep(1)"));
    type_text(pane, "select 8 as ahead");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 2)) << screen(pane);
    const std::string shown = screen(pane);
    EXPECT_NE(shown.find("\n>select 8 as ahead\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\nahead\n=====\n8\n"), std::string::npos) << shown;
}

// ---- Keys ----

// Common keys of xterm-compatible terminals are whole keys: those without a
// binding change nothing, the others move or delete as their names say.
TEST_F(Interactive, CommonKeysAreWholeKeys) {
    const edit_case cases[] = {
        {"keys without a binding",
         "select 1 as nojunk",
         {"IC", "PPage", "NPage", "F1", "F2", "F4", "F5", "F8", "F10", "F12", "S-F5", "C-F3",
          "C-PPage", "S-Up", "S-Down", "C-IC", "M-F7"},
         "",
         "select 1 as nojunk"},
        {"cursor keys with modifiers",
         "select 2 as ab",
         {"S-Left", "C-Home", "S-End", "M-Right", "C-End", "S-Home", "M-End"},
         "c",
         "select 2 as abc"},
        {"ctrl left by word", "select 3 as ab", {"C-Left"}, "x", "select 3 as xab"},
        {"alt left by word", "select 4 as ab", {"M-Left", "M-Left"}, "x", "select 4 xas ab"},
        {"ctrl right by word", "select 5 as ab", {"Home", "C-Right"}, "x", "selectx 5 as ab"},
        {"alt right by word",
         "select 6 as ab",
         {"Home", "M-Right", "M-Right"},
         "x",
         "select 6x as ab"},
        {"ctrl delete",
         "select 8 as abxyz",
         {"Left", "Left", "Left", "C-DC"},
         "",
         "select 8 as ab"},
        {"delete", "select 9 as abx", {"Left", "DC"}, "", "select 9 as ab"},
    };
    ASSERT_TRUE(start_client()) << screen(pane);
    for (const edit_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        ASSERT_TRUE(edit_and_enter(c.typed, c.keys, c.typed_after)) << screen(pane);
        std::string shown = screen(pane);
        EXPECT_NE(shown.find("\n>" + std::string(c.expected) + "\n"), std::string::npos) << shown;
    }
    std::string shown = screen(pane);
    for (const char* junk : {"5C", "3D", "2D", "5A", "5~", "~", "["})
        EXPECT_EQ(shown.find(junk), std::string::npos) << junk << "\n" << shown;
}

class InteractiveVi : public Interactive {
  protected:
    void SetUp() override {
        Interactive::SetUp();
        if (!set_up_went_well()) return;
        write_file(pane.home + "/.editrc", "bind -v\n");
    }
};

// In the vi keymaps a paste is text and the keys keep their meaning.
TEST_F(InteractiveVi, PasteAndKeysWorkInViMode) {
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    paste_text(pane, "select 21 as vi_paste");
    ASSERT_TRUE(wait_for_screen(pane, ">select 21 as vi_paste")) << screen(pane);
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    EXPECT_NE(screen(pane).find("\nvi_paste\n========\n21\n"), std::string::npos) << screen(pane);
    // Keys in insert mode.
    type_text(pane, "select 22 as ab");
    press(pane, {"C-Left", "F5", "PPage", "Left", "Right"});
    type_text(pane, "x");
    press(pane, {"Home", "C-Right", "DC", "End"});
    type_text(pane, "y");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 2)) << screen(pane);
    EXPECT_NE(screen(pane).find("\n>select22 as xaby\n"), std::string::npos) << screen(pane);
}

// ---- Ctrl+D at the start-up prompts ----

TEST_F(Interactive, CtrlDOnAnEmptyAnswerEndsTheClient) {
    const char* const prompts_in_order[] = {"Connect to:", "Server port:", "User:", "Password:"};
    for (int at = 0; at < 4; ++at) {
        SCOPED_TRACE(prompts_in_order[at]);
        const std::string before = screen(pane);
        type_text(pane, sqlcon_binary());
        press(pane, {"Enter"});
        for (int i = 0; i <= at; ++i) {
            ASSERT_TRUE(wait_for_screen(pane, prompts_in_order[i],
                                        occurrences(before, prompts_in_order[i]) + 1))
                << screen(pane);
            press(pane, {i < at ? "Enter" : "C-d"});
        }
        EXPECT_EQ(exit_status(), 0) << screen(pane);
        // The shell's prompt starts a line of its own (the editor shows the
        // ^D), and nothing was connected.
        EXPECT_TRUE(std::regex_search(
            screen(pane), std::regex(std::string(prompts_in_order[at]) + "( \\^D)?\nshell\\$")))
            << screen(pane);
        EXPECT_EQ(screen(pane).find("Server Capabilites"), std::string::npos);
    }
    EXPECT_TRUE(wait_pane_flags(pane, ICANON | ECHO, true, 0)) << "terminal left changed";
}

// ---- Ctrl+C on a command of several rows ----

TEST_F(Interactive, CtrlCOnAnUpperRowMovesBelowTheWholeCommand) {
    ASSERT_TRUE(start_client()) << screen(pane);
    paste_text(pane, "select 1\nas upper_row");
    ASSERT_TRUE(wait_for_screen(pane, ">select 1\nas upper_row")) << screen(pane);
    press(pane, {"Home", "Right"});
    press(pane, {"C-c"});
    ASSERT_TRUE(run("select 2 as fresh")) << screen(pane);
    const std::string shown = screen(pane);
    EXPECT_NE(shown.find("\n>select 1\nas upper_row\n>select 2 as fresh\n"), std::string::npos)
        << shown;
}

// ---- Job control and resizing ----

TEST_F(Interactive, StopDuringAStatementDrawsOnePromptAfterward) {
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    ASSERT_TRUE(send_running("select sleep(1) as slept", "select sleep(1)"));
    ASSERT_TRUE(stop_and_resume()) << screen(pane);
    ASSERT_TRUE(wait_for_screen(pane, "Loaded Rows: 1\n\n>")) << screen(pane);
    // The cursor is where the editor thinks it is: Ctrl+A and a key go to the start.
    type_text(pane, "elect 8 as after_fg, '" + std::string(150, 'k') + "' as k");
    press(pane, {"C-a"});
    type_text(pane, "s");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 2)) << screen(pane);
    const std::string shown = screen(pane);
    EXPECT_NE(shown.find("\nafter_fg k\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(">>"), std::string::npos) << shown;
    EXPECT_EQ(occurrences(shown, "\n>select 8 as after_fg"), 1) << shown;
}

TEST_F(Interactive, StopAtThePasswordPromptShowsItAgainAndDropsWhatWasTyped) {
    ASSERT_TRUE(start_client_to_password(pane, server->port)) << screen(pane);
    type_text(pane, "typed before the stop");
    ASSERT_TRUE(stop_and_resume()) << screen(pane);
    ASSERT_TRUE(wait_for_screen(pane, "Password:", 2)) << screen(pane);
    // root has no password: only an answer without what came before the stop connects.
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "Use 'convert' for enabling conversion of data\n\n>"))
        << screen(pane);
    ASSERT_TRUE(run("select 9 as after_password")) << screen(pane);
    EXPECT_NE(screen(pane).find("\nafter_password\n"), std::string::npos) << screen(pane);
    EXPECT_EQ(screen(pane).find("typed before"), std::string::npos) << screen(pane);
}

TEST_F(Interactive, ResizeAppliesAtOnceToTheEditedLine) {
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    const std::string start = "select '" + std::string(230, 'w') + "' as wrap";
    type_text(pane, start + "ped");
    ASSERT_TRUE(wait_for_screen(pane, start + "ped")) << screen(pane);
    resize_pane(pane, 90);
    press(pane, {"BSpace", "BSpace", "BSpace", "BSpace"});
    type_text(pane, "_d");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    const std::string shown = screen(pane);
    EXPECT_NE(shown.find("\n>select '" + std::string(230, 'w') + "' as wra_d\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\nwra_d\n"), std::string::npos) << shown;
}

// ---- Keys in the locale's encoding ----

class InteractiveKoi8r : public Interactive {
  protected:
    // The test command makes the locale (scripts/test_locales.sh).
    InteractiveKoi8r() { pane_env = {"LANG=ru_RU.KOI8-R"}; }
};

TEST_F(InteractiveKoi8r, CyrillicTypedAtThePromptReachesTheServerAsTyped) {
    ASSERT_EQ(system("locale -a 2>/dev/null | grep -qi '^ru_RU.koi8r$'"), 0)
        << "no KOI8-R locale: run scripts/test_locales.sh";
    ASSERT_TRUE(start_client()) << screen(pane);
    int before = prompts();
    const std::string world = "\xed\xc9\xd2"; // "Мир" in KOI8-R
    type_text(pane, "select hex('");
    type_bytes(pane, world);
    type_text(pane, "') as h, length('");
    type_bytes(pane, world);
    type_text(pane, "') as n");
    press(pane, {"Enter"});
    ASSERT_TRUE(wait_for_screen(pane, "\n>", before + 1)) << screen(pane);
    EXPECT_NE(screen(pane).find("\nEDC9D2 3\n"), std::string::npos) << screen(pane);
}

// ---- Leaving ----

// What is typed after quit, while the client is still ending, is the shell's:
// the client puts the terminal back without flushing its input.
TEST_F(Interactive, KeysTypedAheadOfTheExitReachTheShell) {
    ASSERT_TRUE(start_client()) << screen(pane);
    // One send-keys: the shell's line arrives while the client still runs.
    // Its Enter comes once the shell has the terminal: one typed ahead
    // would reach it as the CR the client's terminal settings leave it.
    press(pane, {"quit", "Enter", "echo typed-ahead-$((6*7))"});
    ASSERT_TRUE(wait_for_shell(pane)) << screen(pane);
    press(pane, {"Enter"});
    EXPECT_TRUE(wait_for_screen(pane, "typed-ahead-42\n", 1, 20000)) << screen(pane);
}

TEST_F(Interactive, EndOfInputLeavesTheShellPromptOnItsOwnLine) {
    ASSERT_TRUE(start_client()) << screen(pane);
    press(pane, {"C-d"});
    EXPECT_EQ(exit_status(), 0);
    // libedit shows the ^D; the shell prompt then starts on the next line.
    EXPECT_NE(screen(pane).find("\n>^D\n"), std::string::npos) << screen(pane);
}

} // namespace
