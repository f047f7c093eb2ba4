// What may enter the history and its file, and the file itself in a
// temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "case_name.h"
#include "console/history.h"

namespace {

// One call of decide_history and the two answers expected from it. A null last line means that
// there is no earlier line to compare with.
struct decision_case {
    const char* name;
    const char* line;
    // The two last lines are kept apart because a secret line is remembered but not saved, and
    // from then on they differ.
    const char* last_remembered;
    const char* last_saved;
    bool remember;
    bool save;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// decision_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const decision_case& c, std::ostream* os) {
    // A null must not reach the std::string constructor, where it is undefined behaviour, so it is
    // printed as "none".
    auto text = [](const char* t) { return t ? testing::PrintToString(std::string(t)) : "none"; };
    *os << c.name << ": line " << text(c.line) << ", last remembered " << text(c.last_remembered)
        << ", last saved " << text(c.last_saved);
}

// A line is compared with last_remembered for one answer and with last_saved for the other. No
// case saves a line that it does not remember. The secret words are found in any letter case and
// also inside longer words: "passwords" keeps a line out of the file, while "passwor" does not.
const decision_case decision_cases[] = {
    {"plain statement", "select 1", nullptr, nullptr, true, true},
    {"empty line", "", nullptr, nullptr, false, false},
    {"blank line", " \t ", nullptr, nullptr, false, false},
    {"repeat of the last line", "select 1", "select 1", "select 1", false, false},
    {"repeat differing in case", "SELECT 1", "select 1", "select 1", true, true},
    {"create user identified by", "CREATE USER u IDENTIFIED BY 'x'", nullptr, nullptr, true, false},
    {"identified in mixed case", "grant all on *.* to u IdEnTiFiEd by 'x'", nullptr, nullptr, true,
     false},
    {"set password", "set password for u = password('x')", nullptr, nullptr, true, false},
    {"alter user", "ALTER USER u IDENTIFIED VIA ed25519 USING PASSWORD('x')", nullptr, nullptr,
     true, false},
    {"password inside a word", "select passwords from t", nullptr, nullptr, true, false},
    {"almost the word", "select passwor, identifie", nullptr, nullptr, true, true},
    {"repeat of a secret line", "set password = 'x'", "set password = 'x'", nullptr, false, false},
    // A secret line between two equal lines: the file would hold them twice in a row.
    {"same as the last saved line", "select 1", "set password = 'x'", "select 1", true, false},
    {"multi-line paste", "select 1\nfrom dual", "select 1", nullptr, true, true},
    // A URL that carries a password: remembered, never saved.
    {"federated connection with a password",
     "create table t (a int) engine=federated connection='mysql://root:pw@host:3306/db/t'", nullptr,
     nullptr, true, false},
    {"url password without a user", "select 'mysql://:pw@host/db'", nullptr, nullptr, true, false},
    {"url password holding an at sign", "select '//u:p@ss@h'", nullptr, nullptr, true, false},
    {"url password after a first double slash", "select '//a', 'x://u:p@h'", nullptr, nullptr, true,
     false},
    {"url with a user and no password", "select 'mysql://root@host:3306/db/t'", nullptr, nullptr,
     true, true},
    {"url with a host and port only", "select 'mysql://host:3306/db'", nullptr, nullptr, true,
     true},
    {"at sign after the url's path", "select '//host:1/x@y'", nullptr, nullptr, true, true},
    {"white space between colon and at sign", "select '//a:b', '@c'", nullptr, nullptr, true, true},
    {"white space after the double slash", "select 1 // x:y user@host", nullptr, nullptr, true,
     true},
};

class Decide : public testing::TestWithParam<decision_case> {};

TEST_P(Decide, RememberedAndSaved) {
    const decision_case& c = GetParam();
    history_decision got = decide_history(c.line, c.last_remembered, c.last_saved);
    EXPECT_EQ(got.remember, c.remember);
    EXPECT_EQ(got.save, c.save);
}

INSTANTIATE_TEST_SUITE_P(History, Decide, testing::ValuesIn(decision_cases), name_of_case());

// The third argument is the user's own choice and wins over the home folder in the fourth. An
// empty choice or /dev/null means no file at all; it does not fall back to the home folder.
TEST(HistoryPath, VariableOrHomeOrNone) {
    char path[64];
    EXPECT_TRUE(history_file_path(path, sizeof path, nullptr, "/home/u"));
    EXPECT_STREQ(path, "/home/u/.sqlcon_history");
    EXPECT_TRUE(history_file_path(path, sizeof path, "/tmp/h", "/home/u"));
    EXPECT_STREQ(path, "/tmp/h");
    EXPECT_FALSE(history_file_path(path, sizeof path, "", "/home/u"));
    EXPECT_FALSE(history_file_path(path, sizeof path, "/dev/null", "/home/u"));
    EXPECT_FALSE(history_file_path(path, sizeof path, nullptr, nullptr));
    EXPECT_FALSE(history_file_path(path, sizeof path, nullptr, ""));
    // A path that does not fit is no path, never a shortened one.
    EXPECT_FALSE(history_file_path(path, sizeof path, std::string(64, 'x').c_str(), nullptr));
    // 48 letters and the 16 characters of "/.sqlcon_history" make 64, so with the NUL the path is
    // one byte too long for the buffer.
    EXPECT_FALSE(history_file_path(path, sizeof path, nullptr, std::string(48, 'h').c_str()));
}

// A null text, a variable that is not set, counts as valid and gives the default of 1000. 1000000
// is the largest size accepted and 1000001 the first one refused.
TEST(HistorySize, PlainNumbersOnly) {
    int size = 0;
    EXPECT_TRUE(history_size_from(nullptr, &size));
    EXPECT_EQ(size, 1000);
    EXPECT_TRUE(history_size_from("25", &size));
    EXPECT_EQ(size, 25);
    EXPECT_TRUE(history_size_from("0", &size));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(history_size_from("1000000", &size));
    EXPECT_EQ(size, 1000000);
    // A refused text also writes the default: size still holds 1000000 from the call above when
    // the first of these is tried.
    for (const char* bad : {"", "-5", "12x", " 3", "1000001", "99999999999999999999"}) {
        EXPECT_FALSE(history_size_from(bad, &size)) << bad;
        EXPECT_EQ(size, 1000) << bad;
    }
}

// The file holds one entry per line, so a line end inside an entry is written as a backslash and a
// letter. Backslashes must then be escaped too, or an entry that really contains a backslash and
// an n would come back with a line end in it.
TEST(HistoryLine, EncodingRoundTrips) {
    const char* entries[] = {"select 1",     "a\nb", "back\\slash", "\\n is not a line end", "\n\n",
                             "ends with \\", ""};
    for (const char* entry : entries) {
        char line[128];
        ASSERT_TRUE(history_encode(entry, line, sizeof line)) << entry;
        EXPECT_EQ(std::string(line).find('\n'), std::string::npos) << entry;
        char back[128];
        ASSERT_TRUE(history_decode(line, strlen(line), back, sizeof back)) << entry;
        EXPECT_STREQ(back, entry);
    }
    char small[4];
    // Three characters and the NUL fill the four bytes exactly, so this is the longest text that
    // fits.
    EXPECT_TRUE(history_encode("abc", small, sizeof small));
    EXPECT_FALSE(history_encode("a\nb", small, sizeof small)); // needs 4 bytes and the NUL
}

// ---- The file ----

class HistoryFile : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/sqlcon-history-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/history";
    }
    void TearDown() override {
        // rm removes symbolic links themselves and does not follow them, so links to /dev/zero or
        // /dev/null left by a test do no harm here.
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Handed to history_file_open, which calls it with each entry it takes in; context is the
    // vector to fill. The entry is copied, so nothing depends on how long the pointer stays valid.
    static void collect(const char* entry, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(entry);
    }

    // Opens `name` (the fixture's file by default); what standard error
    // received meanwhile goes to `warnings`.
    bool open(history_file* file, int limit, const std::string& name = "") {
        // Emptied first, so that after a second opening loaded holds only what that one read.
        loaded.clear();
        // Text still buffered must go out before descriptor 2 is switched, or it would end up in
        // the log and be taken for a warning.
        fflush(stderr);
        std::string log = dir + "/stderr";
        int saved = dup(2);
        // The leading :: is needed, because inside the class the name open means the fixture's own
        // method.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
        const std::string& which = name.empty() ? path : name;
        bool opened = history_file_open(file, which.c_str(), limit, collect, &loaded);
        // Standard error is put back before anything is checked, so that failure messages reach
        // the real one.
        dup2(saved, 2);
        close(saved);
        warnings = contents(log);
        return opened;
    }

    // A file that is missing or cannot be opened reads as an empty text, not as a failure.
    // Symbolic links are followed.
    static std::string contents(const std::string& name) {
        std::ifstream in(name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string contents() { return contents(path); }
    // Replaces the whole file. The stream is a temporary and closes at the end of the statement,
    // so the text is in the file before the next line of the test runs.
    void write(const std::string& text) { std::ofstream(path) << text; }
    // lstat looks at a link itself and not at its target. The tests rely on this to show that a
    // link is still a link afterwards.
    static struct stat status_of(const std::string& name) {
        struct stat status {};
        EXPECT_EQ(lstat(name.c_str(), &status), 0) << name;
        return status;
    }
    unsigned mode() { return status_of(path).st_mode & 0777; }

    // Runs `checks` in a child that has given up root for `nobody`, with the
    // fixture's folder given to it: who owns a file or link only matters to
    // a user who is not root. Fails when a check there failed (its message
    // stands above).
    template <typename body> void as_nobody(body checks) {
        // The child needs the folder to make files in it. The parent is root here and keeps its
        // access whoever owns the folder.
        ASSERT_EQ(chown(dir.c_str(), nobody, nobody), 0);
        // Text left in the buffer would be copied by the fork and printed twice, once by each
        // process.
        fflush(stdout);
        // The child works on a copy of the fixture. What the checks leave in loaded and warnings
        // is lost with it; only changes to files are seen by the parent.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The user id goes last: once it is given up, the process may no longer change its
            // groups. The exit status 2 tells a failure here from a failed check, which gives 1.
            if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                setresuid(nobody, nobody, nobody) != 0)
                _exit(2);
            checks();
            // _exit flushes no streams and runs no destructors or TearDown. The messages of failed
            // checks are therefore flushed by hand, and the folder is left for the parent to
            // remove.
            fflush(stdout);
            _exit(testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child ended by a signal has no exit status, so it must be seen to have exited before
        // its status counts.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the checks made as nobody failed (status " << status << ")";
    }

    static constexpr uid_t nobody = 65534;
    // No account with this number has to exist, since chown takes any numeric id.
    static constexpr uid_t someone_else = 12345; // neither root nor nobody

    std::string dir;
    std::string path;
    // Entries taken in by the latest open, in the order of the file.
    std::vector<std::string> loaded;
    // What the latest open wrote to standard error. Later appends are not captured here.
    std::string warnings;
};

// Run as root, the test goes through twice: first as nobody in a child, then as root itself.
TEST_F(HistoryFile, CreatedPrivateAndAppendedEntryByEntry) {
    if (geteuid() == 0) {
        // The file a user who is not root makes is that user's, and private.
        as_nobody([&] {
            // With an empty mask nothing is taken from the mode asked for, so 0600 can only come
            // from the code that makes the file.
            mode_t old_mask = umask(0);
            history_file file;
            EXPECT_TRUE(open(&file, 1000));
            umask(old_mask);
            EXPECT_TRUE(history_file_append(&file, "select 0"));
            history_file_close(&file);
            EXPECT_EQ(status_of(path).st_uid, nobody);
            EXPECT_EQ(mode(), 0600u);
        });
        // The child's file is removed, so that the run below also starts without one.
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
    mode_t old_mask = umask(0);
    history_file file;
    bool opened = open(&file, 1000);
    umask(old_mask);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(mode(), 0600u);
    ASSERT_TRUE(history_file_append(&file, "select 1"));
    // On disk at once: a run killed now keeps it.
    EXPECT_EQ(contents(), "select 1\n");
    ASSERT_TRUE(history_file_append(&file, "two\nlines"));
    history_file_close(&file);
    // The second opening reads back what the first session appended. The entry of two lines has to
    // return as one entry, not as two.
    ASSERT_TRUE(open(&file, 1000));
    history_file_close(&file);
    EXPECT_EQ(loaded, (std::vector<std::string>{"select 1", "two\nlines"}));
    EXPECT_EQ(warnings, "");
}

TEST_F(HistoryFile, OwnFileIsMadePrivateAnotherUsersKeepsItsMode) {
    write("select 1\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    history_file file;
    ASSERT_TRUE(open(&file, 1000));
    EXPECT_EQ(mode(), 0600u);
    // Loosened again while the file is in use: opening it once is not enough, and it must be
    // private again by the time the session has ended.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(history_file_append(&file, "select 2"));
    history_file_close(&file);
    EXPECT_EQ(mode(), 0600u);

    // The checks above need no special rights and have already run. Only the part below is skipped
    // for other users.
    if (geteuid() != 0) GTEST_SKIP() << "only root can give files to other users";
    // The user's own file as nobody: made private on the open file.
    ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // root's file that nobody may write: used, its mode left as root gave it.
    const std::string roots = dir + "/roots";
    std::ofstream(roots) << "select 0\n";
    // The mask of the test run may have taken bits from the mode when the file was made, so it is
    // set outright. nobody is neither owner nor group here and needs the write bit for others.
    ASSERT_EQ(chmod(roots.c_str(), 0666), 0);
    as_nobody([&] {
        history_file own;
        ASSERT_TRUE(open(&own, 1000));
        ASSERT_TRUE(history_file_append(&own, "select 3"));
        history_file_close(&own);
        EXPECT_EQ(mode(), 0600u);
        // The first two entries come from root's session above, so the new owner goes on with the
        // same file and loses nothing.
        EXPECT_EQ(contents(), "select 1\nselect 2\nselect 3\n");
        history_file other;
        ASSERT_TRUE(open(&other, 1000, roots));
        ASSERT_TRUE(history_file_append(&other, "select 4"));
        history_file_close(&other);
        EXPECT_EQ(loaded, std::vector<std::string>{"select 0"});
        EXPECT_EQ(status_of(roots).st_mode & 0777, 0666u);
        EXPECT_EQ(contents(roots), "select 0\nselect 4\n");
        EXPECT_EQ(warnings, "");
    });
}

TEST_F(HistoryFile, SecretAndBlankLinesInTheFileAreNotTakenIn) {
    // Well within the size: only the filter keeps them out.
    const std::string text = "select 1\nset password = 'x'\n"
                             "select 'mysql://u:secret@h/d' as url\n   \nselect 2\n";
    write(text);
    history_file file;
    ASSERT_TRUE(open(&file, 1000));
    history_file_close(&file);
    EXPECT_EQ(loaded, (std::vector<std::string>{"select 1", "select 2"}));
    // Opening passes over such lines but does not remove them. They stay in the file until it is
    // shortened past them.
    EXPECT_EQ(contents(), text);
}

TEST_F(HistoryFile, ShortenedInPlaceWhenOpened) {
    // Five entries against a size of 3: the two oldest, "one" and "two", must go.
    write("one\ntwo\nthree\nfour\nno line end");
    // The same inode afterwards shows that the file was rewritten in place and not replaced by a
    // new one, so other sessions and hard links still reach it.
    ino_t inode = status_of(path).st_ino;
    history_file file;
    ASSERT_TRUE(open(&file, 3));
    history_file_close(&file);
    // The last line is an entry too, and gets its line end.
    EXPECT_EQ(loaded, (std::vector<std::string>{"three", "four", "no line end"}));
    EXPECT_EQ(contents(), "three\nfour\nno line end\n");
    EXPECT_EQ(status_of(path).st_ino, inode);
}

TEST_F(HistoryFile, ShortenedFileSpanningManyReads) {
    // About 100 kB, read and moved a part at a time.
    std::string text, kept;
    // Six digits in each number keep all lines the same length. With 5000 entries and a size of
    // 4000 the first 1000 are dropped, so the kept ones run from 101000 to 104999.
    for (int i = 0; i < 5000; ++i) {
        std::string line = "select " + std::to_string(100000 + i) + " as entry_number\n";
        text += line;
        if (i >= 1000) kept += line;
    }
    write(text);
    history_file file;
    ASSERT_TRUE(open(&file, 4000));
    history_file_close(&file);
    ASSERT_EQ(loaded.size(), 4000u);
    EXPECT_EQ(loaded.front(), "select 101000 as entry_number");
    EXPECT_EQ(loaded.back(), "select 104999 as entry_number");
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both long texts when they differ.
    EXPECT_TRUE(contents() == kept) << "the file is not its last 4000 lines";
}

TEST_F(HistoryFile, ShortenedWheneverItGrowsPastItsSize) {
    history_file file;
    ASSERT_TRUE(open(&file, 3));
    // The file is within its size when opened, so only the appends can make it too long: s4, s5
    // and s6 each push out the oldest entry.
    const char* entries[] = {"s1", "s2", "s3", "s4", "s5", "s6"};
    for (const char* entry : entries)
        ASSERT_TRUE(history_file_append(&file, entry));
    history_file_close(&file);
    EXPECT_EQ(contents(), "s4\ns5\ns6\n");
}

TEST_F(HistoryFile, SessionsSharingTheFileKeepEachOthersEntries) {
    history_file first, second;
    ASSERT_TRUE(open(&first, 4));
    ASSERT_TRUE(open(&second, 4));
    ino_t inode = status_of(path).st_ino;
    // With a size of 4 the first two rounds fill the file with a1, b1, a2 and b2. Then a3 pushes
    // out a1 and b3 pushes out b1, each session dropping an entry by the count of the whole file
    // and not of its own lines.
    for (const char* round : {"1", "2", "3"}) {
        ASSERT_TRUE(history_file_append(&first, (std::string("a") + round).c_str()));
        ASSERT_TRUE(history_file_append(&second, (std::string("b") + round).c_str()));
    }
    // Each shortened the file the other writes to.
    EXPECT_EQ(contents(), "a2\nb2\na3\nb3\n");
    // Had one session put a shortened copy in the file's place, the other would go on writing to
    // the old file and its entries would be lost.
    EXPECT_EQ(status_of(path).st_ino, inode);
    ASSERT_TRUE(history_file_append(&first, "a4"));
    EXPECT_EQ(contents(), "b2\na3\nb3\na4\n");
    history_file_close(&first);
    history_file_close(&second);
}

TEST_F(HistoryFile, LastLineWithoutItsEndIsEndedBeforeTheNextEntry) {
    // Written without a line end, as an editor may leave a file. An entry simply added after it
    // would give "oldnew".
    write("old");
    history_file file;
    ASSERT_TRUE(open(&file, 1000));
    EXPECT_EQ(loaded, std::vector<std::string>{"old"});
    ASSERT_TRUE(history_file_append(&file, "new"));
    EXPECT_EQ(contents(), "old\nnew\n");
    // Another program leaves a line open while the file is in use.
    std::ofstream(path, std::ios::app) << "typed";
    // The end of the file has to be looked at for each append and not just when the file is
    // opened; otherwise "typed" and "next" would become one entry.
    ASSERT_TRUE(history_file_append(&file, "next"));
    history_file_close(&file);
    EXPECT_EQ(contents(), "old\nnew\ntyped\nnext\n");
}

TEST_F(HistoryFile, OwnSymbolicLinkIsFollowedAndStays) {
    ASSERT_EQ(mkdir((dir + "/dotfiles").c_str(), 0700), 0);
    std::ofstream(dir + "/dotfiles/history") << "one\ntwo\nthree\n";
    // A relative link, through a second one in the same folder.
    ASSERT_EQ(symlink("dotfiles/link", path.c_str()), 0);
    // A relative target counts from the folder of the link, so this one leads to dotfiles/history.
    // Taken from the fixture's folder it would mean path itself, and the links would go round in a
    // circle.
    ASSERT_EQ(symlink("history", (dir + "/dotfiles/link").c_str()), 0);
    history_file file;
    ASSERT_TRUE(open(&file, 2));
    ASSERT_TRUE(history_file_append(&file, "four"));
    history_file_close(&file);
    EXPECT_EQ(loaded, (std::vector<std::string>{"two", "three"}));
    EXPECT_TRUE(S_ISLNK(status_of(path).st_mode));
    // Opening with a size of 2 drops "one", and the append then drops "two". Both changes reach
    // the file behind the links.
    EXPECT_EQ(contents(dir + "/dotfiles/history"), "three\nfour\n");

    // A link to a file not made yet: the file is made where it points.
    ASSERT_EQ(symlink("dotfiles/new", (dir + "/dangling").c_str()), 0);
    ASSERT_TRUE(open(&file, 2, dir + "/dangling"));
    ASSERT_TRUE(history_file_append(&file, "first"));
    history_file_close(&file);
    EXPECT_TRUE(S_ISLNK(status_of(dir + "/dangling").st_mode));
    EXPECT_EQ(contents(dir + "/dotfiles/new"), "first\n");
    EXPECT_EQ(status_of(dir + "/dotfiles/new").st_mode & 0777, 0600u);
}

// A link is followed when it belongs to the user or to root, never when it
// belongs to anyone else, also behind a link of the user's own.
TEST_F(HistoryFile, SymbolicLinkOfAnotherUserIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give links to other users";
    const std::string target = dir + "/target";
    std::ofstream(target) << "kept as it is\n";
    // Anyone may write to the target, so when it is refused below the reason can only be the link
    // and not the file's permissions.
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    const std::string foreign = dir + "/foreign";
    ASSERT_EQ(symlink(target.c_str(), foreign.c_str()), 0);
    // lchown changes the owner of the link itself; chown would follow it and change the target.
    ASSERT_EQ(lchown(foreign.c_str(), someone_else, someone_else), 0);
    const std::string own = dir + "/own";
    // The user's own link leads to the foreign one, so checking the owner of the first link alone
    // would let this through.
    ASSERT_EQ(symlink(foreign.c_str(), own.c_str()), 0);
    ASSERT_EQ(lchown(own.c_str(), nobody, nobody), 0);
    const std::string roots = dir + "/roots";
    // Made by root and left as it is: the link that belongs to root, which nobody may follow.
    ASSERT_EQ(symlink(target.c_str(), roots.c_str()), 0);
    const std::string own_to_target = dir + "/own-to-target";
    ASSERT_EQ(symlink(target.c_str(), own_to_target.c_str()), 0);
    ASSERT_EQ(lchown(own_to_target.c_str(), nobody, nobody), 0);
    as_nobody([&] {
        for (const std::string& name : {foreign, own}) {
            SCOPED_TRACE(name);
            history_file file;
            EXPECT_FALSE(open(&file, 1000, name));
            EXPECT_EQ(file.lines.fd, -1);
            // After a refused opening fd is -1, and an append then fails without writing anywhere.
            EXPECT_FALSE(history_file_append(&file, "select 1"));
            // The warning names the path that was asked for, also when the link refused is a later
            // one: for own it says own, not foreign.
            EXPECT_EQ(warnings, "sqlcon: cannot use the history file " + name +
                                    ": a symbolic link of another user leads to it\n");
            EXPECT_EQ(contents(target), "kept as it is\n");
            EXPECT_EQ(status_of(target).st_mode & 0777, 0666u);
        }
        for (const std::string& name : {roots, own_to_target}) {
            SCOPED_TRACE(name);
            history_file file;
            EXPECT_TRUE(open(&file, 1000, name));
            EXPECT_EQ(warnings, "");
            history_file_close(&file);
        }
    });
}

TEST_F(HistoryFile, OnlyARegularFileIsUsed) {
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0700), 0);
    // Nothing writes to this fifo, so a plain opening for reading would already wait without end,
    // before any read.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // The kind of file is judged at the end of the link, while the warning below still gives the
    // name of the link.
    ASSERT_EQ(symlink("/dev/zero", (dir + "/link-to-zero").c_str()), 0);
    // None of them ends when read: a read would never come back.
    for (const std::string& name : {dir + "/folder", dir + "/fifo", std::string("/dev/zero"),
                                    std::string("/dev/full"), dir + "/link-to-zero"}) {
        SCOPED_TRACE(name);
        history_file file;
        EXPECT_FALSE(open(&file, 1000, name));
        EXPECT_EQ(file.lines.fd, -1);
        EXPECT_TRUE(loaded.empty());
        EXPECT_EQ(warnings,
                  "sqlcon: cannot use the history file " + name + ": it is not a regular file\n");
    }
}

// A link to /dev/null is a common way to turn a history off, so it is no mistake to warn about.
// history_file_path knows /dev/null only by its name; behind a link it is noticed when the file is
// opened.
TEST_F(HistoryFile, LinkToDevNullKeepsNoFileWithoutAWarning) {
    ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
    history_file file;
    EXPECT_FALSE(open(&file, 1000));
    EXPECT_EQ(file.lines.fd, -1);
    EXPECT_EQ(warnings, "");
    // The link must still be there: putting a regular file in its place would turn the history on
    // again.
    EXPECT_TRUE(S_ISLNK(status_of(path).st_mode));
}

TEST_F(HistoryFile, FileThatCannotBeOpenedGivesOneWarning) {
    history_file file;
    // The folder is missing, not just the file. It is not made on the way, and the system's own
    // reason ends the warning.
    const std::string name = dir + "/no-such-folder/history";
    EXPECT_FALSE(open(&file, 1000, name));
    EXPECT_EQ(file.lines.fd, -1);
    // The whole of standard error is compared, so a second warning would fail the test as well.
    EXPECT_EQ(warnings,
              "sqlcon: cannot open the history file " + name + ": No such file or directory\n");
}

} // namespace
