// The history file at a real terminal (tmux): shared by two sessions, kept at
// its size while they run, reached through symbolic links, refused when it is
// no regular file or another user's link leads to it, and free of passwords.
#include <gtest/gtest.h>

#include <list>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "tmux_pane.h"

namespace {

class HistoryFileAtATerminal : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        shared = make_temp_dir("sqlcon-history");
    }
    void TearDown() override {
        for (tmux_pane& pane : panes)
            stop_pane(pane);
        if (!shared.empty()) remove_tree(shared);
        DatabaseTest::TearDown();
    }

    // A pane of its own (a list: the references stay good).
    tmux_pane& new_pane(const std::vector<std::string>& env = {}) {
        panes.push_back(start_pane(env));
        return panes.back();
    }

    static bool start_client(const tmux_pane& pane) {
        return start_client_in_pane(pane, test_port());
    }

    // Starts the client when a warning about the file stands between the
    // banner and the first prompt; waits for that prompt.
    static bool start_client_warned(const tmux_pane& pane, const std::string& warning) {
        return start_client_in_pane(pane, test_port(), "root", warning);
    }

    // Types a command, presses Enter and waits for the next prompt.
    static bool run(const tmux_pane& pane, const std::string& command) {
        int before = occurrences(screen(pane), "\n>");
        type_text(pane, command);
        press(pane, {"Enter"});
        return wait_for_screen(pane, "\n>", before + 1);
    }

    static bool quit(const tmux_pane& pane) {
        type_text(pane, "quit");
        press(pane, {"Enter"});
        return wait_for_shell(pane);
    }

    static struct stat status_of(const std::string& path) {
        struct stat status {};
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
        return status;
    }

    std::string shared; // a folder for files the panes share
    std::list<tmux_pane> panes;
};

TEST_F(HistoryFileAtATerminal, TwoSessionsShareTheFileAndItKeepsItsSize) {
    const std::string file = shared + "/history";
    const std::vector<std::string> env = {"SQLCON_HISTFILE=" + file, "SQLCON_HISTSIZE=4"};
    tmux_pane& first = new_pane(env);
    tmux_pane& second = new_pane(env);
    ASSERT_TRUE(start_client(first)) << screen(first);
    ASSERT_TRUE(start_client(second)) << screen(second);
    const ino_t inode = status_of(file).st_ino;
    for (const char* round : {"1", "2", "3"}) {
        ASSERT_TRUE(run(first, std::string("select 1") + round)) << screen(first);
        ASSERT_TRUE(run(second, std::string("select 2") + round)) << screen(second);
    }
    // Each save shortened the file that both write to.
    EXPECT_EQ(read_file(file), "select 12\nselect 22\nselect 13\nselect 23\n");
    ASSERT_TRUE(quit(first));
    ASSERT_TRUE(quit(second));
    EXPECT_EQ(read_file(file), "select 13\nselect 23\nquit\nquit\n");
    EXPECT_EQ(status_of(file).st_ino, inode);

    // A new session finds the other session's last command.
    ASSERT_TRUE(start_client(first)) << screen(first);
    press(first, {"Up", "Up", "Up"});
    EXPECT_TRUE(wait_for_screen(first, ">select 23")) << screen(first);
}

TEST_F(HistoryFileAtATerminal, OwnSymbolicLinkStaysALink) {
    tmux_pane& pane = new_pane({"SQLCON_HISTSIZE=2"});
    const std::string link = pane.home + "/.sqlcon_history";
    const std::string target = shared + "/dotfiles-history";
    write_file(target, "select 1 as old\n");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_TRUE(start_client(pane)) << screen(pane);
    ASSERT_TRUE(run(pane, "select 2"));
    ASSERT_TRUE(run(pane, "select 3"));
    ASSERT_TRUE(quit(pane));
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
    EXPECT_EQ(read_file(target), "select 3\nquit\n");
    EXPECT_EQ(screen(pane).find("history file"), std::string::npos) << screen(pane);
}

TEST_F(HistoryFileAtATerminal, AnotherUsersSymbolicLinkIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a link to another user";
    tmux_pane& pane = new_pane();
    const std::string link = pane.home + "/.sqlcon_history";
    const std::string target = shared + "/roots-file";
    write_file(target, "root's own\n");
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0); // nobody's link
    const std::string warning = "sqlcon: cannot use the history file " + link +
                                ": a symbolic link of another user leads to it";
    ASSERT_TRUE(start_client_warned(pane, warning)) << screen(pane);
    ASSERT_TRUE(run(pane, "select 1 as planted"));
    ASSERT_TRUE(quit(pane));
    EXPECT_EQ(occurrences(screen(pane), warning), 1) << screen(pane);
    EXPECT_EQ(read_file(target), "root's own\n");
    EXPECT_EQ(status_of(target).st_mode & 07777, 0644u);
    EXPECT_TRUE(S_ISLNK(status_of(link).st_mode));
}

TEST_F(HistoryFileAtATerminal, DeviceGivesOneWarningAndTheSessionGoesOn) {
    tmux_pane& pane = new_pane();
    for (const std::string device : {"/dev/full", "/dev/zero"}) {
        SCOPED_TRACE(device);
        type_text(pane, "export SQLCON_HISTFILE=" + device);
        press(pane, {"Enter"});
        const std::string warning =
            "sqlcon: cannot use the history file " + device + ": it is not a regular file";
        // Never read: the prompt comes, where a read of the device would not end.
        ASSERT_TRUE(start_client_warned(pane, warning)) << screen(pane);
        ASSERT_TRUE(run(pane, "select 7 as after_device"));
        ASSERT_TRUE(quit(pane));
        EXPECT_EQ(occurrences(screen(pane), warning), 1) << screen(pane);
    }
    EXPECT_EQ(occurrences(screen(pane), "\nafter_device\n"), 2) << screen(pane);
}

TEST_F(HistoryFileAtATerminal, LastLineWithoutItsEndStaysAnEntry) {
    tmux_pane& pane = new_pane();
    const std::string file = pane.home + "/.sqlcon_history";
    write_file(file, "select 1 as old");
    ASSERT_TRUE(start_client(pane)) << screen(pane);
    press(pane, {"Up"});
    ASSERT_TRUE(wait_for_screen(pane, ">select 1 as old")) << screen(pane);
    press(pane, {"C-u"});
    ASSERT_TRUE(run(pane, "select 2 as new"));
    EXPECT_EQ(read_file(file), "select 1 as old\nselect 2 as new\n");
}

// (The test's name is part of the database's, so it names no password.)
TEST_F(HistoryFileAtATerminal, CredentialsInAUrlAreKeptOutOfTheFile) {
    tmux_pane& pane = new_pane();
    const std::string file = pane.home + "/.sqlcon_history";
    ASSERT_TRUE(start_client(pane)) << screen(pane);
    const std::string federated = "create table " + db +
                                  ".remote (a int) engine=federated "
                                  "connection='mysql://root:pw@127.0.0.1:3306/db/t'";
    ASSERT_TRUE(run(pane, federated));
    ASSERT_TRUE(run(pane, "select 1 as after_url"));
    // Up still finds it during the session.
    press(pane, {"Up", "Up"});
    ASSERT_TRUE(wait_for_screen(pane, ">" + federated, 2)) << screen(pane);
    press(pane, {"C-u"});
    ASSERT_TRUE(quit(pane));
    EXPECT_EQ(read_file(file), "select 1 as after_url\nquit\n") << screen(pane);
}

} // namespace
