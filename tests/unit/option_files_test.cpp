// Reading the option files: groups, includes and folders of files, what ends
// the run (named by file and line), and which files are trusted: by their
// owners (also as an unprivileged user, in a child that becomes nobody) and
// by who may write to them or to a folder on the way, with FIFOs and devices
// refused without ever blocking.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mysql.h>
#include <string>
#include <utility>
#include <vector>

#include "client/option_files.h"
#include "platform/option_walk.h"

namespace {

// unset is kept apart from off, so a test can tell an option that was not read from one that was
// switched off.
constexpr option_flag unset = option_flag::unset, off = option_flag::off, on = option_flag::on;

// Runs `work` in a child process and gives back what it returns; a child
// that has not answered within `seconds` is killed, and the answer is then
// "(no answer: it blocked)".
std::string in_child(const std::function<std::string()>& work, int seconds = 10) {
    // The work runs on a copy of the process. What it changes in memory, such as the fixture's
    // settings, and any test failure recorded there stay in the child; the returned string is what
    // comes back. A change of user ends with the child too.
    int channel[2];
    if (pipe(channel) != 0) return "(no pipe)";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const std::string answer = work();
        ssize_t ignored = write(channel[1], answer.data(), answer.size());
        (void)ignored;
        // Leaves at once, so that the child neither goes on with the tests nor runs the exit
        // handlers and stdio flushes copied from the parent.
        _exit(0);
    }
    // With this end open in the parent, the read below would not see the end of the answer after
    // the child has gone.
    close(channel[1]);
    std::string answer;
    pollfd wait_for = {channel[0], POLLIN, 0};
    bool ended = false;
    // The limit holds for each wait, so an answer in several pieces starts it anew. The loop ends
    // with ended set at the end of the pipe, or with it unset when poll runs out of time.
    while (!ended && poll(&wait_for, 1, seconds * 1000) == 1) {
        char buffer[4096];
        const ssize_t count = read(channel[0], buffer, sizeof buffer);
        if (count <= 0) ended = true;
        if (count > 0) answer.append(buffer, static_cast<size_t>(count));
    }
    close(channel[0]);
    if (!ended) {
        // The kill comes before waitpid, which would hang on a blocked child. A partial answer is
        // replaced, so the test sees the block and not half a message.
        kill(child, SIGKILL);
        answer = "(no answer: it blocked)";
    }
    waitpid(child, nullptr, 0);
    return answer;
}

// Becomes nobody, for good; false when that cannot be done.
bool become_nobody() {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) return false;
    // The order matters: once the user ID is given up, the process may no longer change its
    // groups. Setting the real, effective and saved IDs together leaves none to go back to.
    return setgroups(0, nullptr) == 0 &&
           setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) == 0 &&
           setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) == 0;
}

uid_t nobody_uid() {
    const passwd* nobody = getpwnam("nobody");
    // 65534 is the customary number on Linux and serves to give files away when there is no such
    // entry. become_nobody needs the entry and reports false without it.
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

// A macro, because GTEST_SKIP returns from the function it stands in: in a helper it would leave
// the helper and the test would run on. It belongs before the first chown of a test.
#define REQUIRE_ROOT()                                                                             \
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users"

// A folder of option files of the test's own.
class OptionFiles : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/sqlcon-options-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // One store serves the whole test; read empties it before each use, and TearDown frees it.
        fixture = new option_store{};
    }
    void TearDown() override {
        delete fixture;
        // The chmod comes first so that rm can enter and empty folders whose modes a test has
        // narrowed.
        std::string command = "chmod -R u+rwx '" + dir + "' && rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) {
        std::string path = dir + "/" + name;
        // Opening the stream empties an existing file, so a test can write the same name again and
        // again. The text goes out by its length, zero bytes included.
        std::ofstream(path, std::ios::binary) << text;
        // Needed because the umask limits the mode of a new file and an existing one keeps its old
        // mode.
        chmod(path.c_str(), mode);
        return path;
    }
    std::string folder(const std::string& name, mode_t mode = 0700) {
        const std::string path = dir + "/" + name;
        mkdir(path.c_str(), mode);
        // mkdir alone is subject to the umask: with 022 a requested 0777 would become 0755, and
        // the tests of open folders would find nothing to refuse.
        chmod(path.c_str(), mode);
        return path;
    }
    bool read(const std::string& name) {
        // Problem, settings and store are all reset, so that each call shows what this one file
        // gives and nothing from the call before.
        problem[0] = '\0';
        settings = security_settings{};
        clear_option_store(fixture);
        return read_option_file(&settings, fixture, (dir + "/" + name).c_str(), problem,
                                sizeof problem);
    }
    // The problem with `dir` written as $DIR, or "read" when there is none.
    std::string outcome(const std::string& name) {
        if (read(name)) return "read";
        // The folder has a random name, so it is replaced by a fixed word that the expected texts
        // can contain. Starting each search from the beginning is fine, as the new word does not
        // contain the old one.
        std::string text = problem;
        for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir))
            text.replace(at, dir.size(), "$DIR");
        return text;
    }
    // The text value recorded last for `option` when the store is applied.
    std::string applied(mysql_option option) {
        // A fresh handle is used, so that the value can come from the store and not from an
        // earlier call.
        MYSQL handle;
        mysql_init(&handle);
        EXPECT_EQ(apply_option_store(&handle, fixture), nullptr);
        char* value = nullptr;
        mysql_get_optionv(&handle, option, &value);
        // The value is copied before mysql_close, which frees the options held by the handle. An
        // option that was not set leaves the pointer null and gives "(none)".
        std::string result = value == nullptr ? "(none)" : value;
        mysql_close(&handle);
        return result;
    }

    std::string dir;
    security_settings settings{};
    option_store* fixture = nullptr;
    char problem[2048];
};

TEST_F(OptionFiles, OnlyTheReadGroupsCountInAnyCaseAndTheLastValueWins) {
    // ssl stands under [mysqld] and under "[ client]", where the blank in front keeps the name
    // from matching, so it stays unset. The blank behind "client-mariadb" does no harm, and its 0
    // replaces the 1 from [Client]. [MYSQL] likewise turns local-infile off again.
    write("my.cnf", "[mysqld]\nssl\nlocal-infile\n"
                    "[Client]\nssl-verify-server-cert=1\nlocal-infile\n"
                    "[mysqldump]\nenable-cleartext-plugin\n"
                    "[MYSQL]\nlocal-infile=0\n"
                    "[client-server]\nenable-cleartext-plugin=1\n"
                    "[client-mariadb ]\nssl-verify-server-cert=0\n"
                    "[ client]\nssl\n");
    ASSERT_TRUE(read("my.cnf")) << problem;
    EXPECT_EQ(settings.ssl, unset);
    EXPECT_EQ(settings.verify_server_cert, off);
    EXPECT_EQ(settings.local_infile, off);
    EXPECT_EQ(settings.cleartext_plugin, on);
}

TEST_F(OptionFiles, TheGroupSuffixOfTheEnvironmentAddsItsGroups) {
    write("my.cnf", "[client_prod]\nssl-ca=/prod.pem\n[client_test]\nssl-ca=/test.pem\n");
    // Both variables are set first to show that the MariaDB one wins. They are then removed one by
    // one: the other suffix takes over, and at last neither group is read.
    setenv("MYSQL_GROUP_SUFFIX", "_test", 1);
    setenv("MARIADB_GROUP_SUFFIX", "_prod", 1);
    ASSERT_TRUE(read("my.cnf")) << problem;
    EXPECT_EQ(applied(MYSQL_OPT_SSL_CA), "/prod.pem");
    unsetenv("MARIADB_GROUP_SUFFIX");
    ASSERT_TRUE(read("my.cnf")) << problem;
    EXPECT_EQ(applied(MYSQL_OPT_SSL_CA), "/test.pem");
    // The environment belongs to the whole test process, so this also keeps the suffix from
    // reaching later tests.
    unsetenv("MYSQL_GROUP_SUFFIX");
    ASSERT_TRUE(read("my.cnf")) << problem;
    EXPECT_EQ(applied(MYSQL_OPT_SSL_CA), "(none)");
}

TEST_F(OptionFiles, WhatCannotBeTakenEndsTheRunNamingFileAndLine) {
    struct stop_case {
        std::string text;
        std::string problem; // after "$DIR/my.cnf line "
    };
    // The second line has 11 + 4090 = 4101 bytes, just over the limit of 4094.
    const std::string long_value = "[client]\nssl-cipher=" + std::string(4090, 'a') + "\n";
    // Each text has one line that cannot be taken, and the expected number is that line's place,
    // with blank and comment lines counted. The two texts with zero bytes give their length, since
    // a string made from the bare literal would end at the first zero.
    const stop_case cases[] = {
        {"# a comment is fine\nssl-ca=/ca.pem\n[client]\n", "2: an option before any group header"},
        {"[client]\nlocal-infile\n[client\nssl\n", "3: a group header without its ']'"},
        {"[client]\n\nssl-verify-server-cert = 256\n",
         "3: ssl-verify-server-cert=256: write 1 or 0, on or off, true or false, yes or no"},
        {"[mysql]\nport=70000\n", "2: port=70000: write a port number from 0 to 65535"},
        {"[mysql]\npassword=x\ninit-command\n", "3: init-command: give the statement to run"},
        // A value that is not a switch or a number is never shown: it may be a secret.
        {"[client]\nconnection=user=u;password=secret\n",
         "2: connection: write each setting of a connection string on a line of its own"},
        {"[client]\nssl-mode=STRICT\n",
         "2: ssl-mode=STRICT: write DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY"},
        {"[client]\ntls_frobnicate=1\n",
         "2: tls_frobnicate: a TLS setting sqlcon does not know: a security setting is never "
         "ignored"},
        {"[client]\n=1\n", "2: an option without a name"},
        {"[client]\n!includ /etc/x.cnf\n",
         "2: a directive the server's tools skip: write !include FILE or !includedir FOLDER"},
        {"[client]\n!include  \n", "2: a directive without the file or folder it names"},
        {"[client]\n!include /etc/x.cnf", "2: a directive without a line end after it, where "
                                          "the server's tools drop the last byte of its path: "
                                          "end the line"},
        {std::string("[client]\nuser=a\0b\n", 17),
         "2: a zero byte, where the server's tools stop reading the line"},
        {std::string("[\0c\0l\0", 7), "1: a zero byte, where the server's tools stop reading "
                                      "the line"},
        {long_value, "2: a line longer than 4094 bytes, which the server's tools read in pieces "
                     "as lines of their own"},
    };
    for (const stop_case& c : cases) {
        // Cut to 80 bytes so that the case with the long line does not fill the log.
        SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 80)));
        write("my.cnf", c.text);
        EXPECT_EQ(outcome("my.cnf"), "$DIR/my.cnf line " + c.problem);
    }
}

TEST_F(OptionFiles, LinesAreCountedAsWrittenWhateverTheToolsReadAtOnce) {
    // The tools read a line longer than 4094 bytes in pieces, and count each;
    // a message counts the lines as written, after the long one too.
    const std::string long_comment = "#" + std::string(5000, 'x') + "\n";
    // Five lines as written: the header, a comment of 5001 bytes, an option of 9005, the next
    // header and port=x. The bad port serves as a probe, because its message carries the line
    // number.
    write("my.cnf", "[mysqld]\n" + long_comment + "long=" + std::string(9000, 'y') +
                        "\n[client]\r\nport=x\n");
    EXPECT_EQ(outcome("my.cnf"), "$DIR/my.cnf line 5: port=x: write a port number from 0 to 65535");
    // A line of exactly 4094 bytes and its line end is one line too.
    write("my.cnf", "[client]\nssl-cipher=" + std::string(4094 - 11, 'a') + "\nport=x\n");
    EXPECT_EQ(outcome("my.cnf"), "$DIR/my.cnf line 3: port=x: write a port number from 0 to 65535");
    // In a UTF-16 file, and after a byte-order mark.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[client]\r\n\r\nport=x\r\n"))
        utf16 += std::string{c, '\0'};
    write("my.cnf", utf16);
    EXPECT_EQ(outcome("my.cnf"), "$DIR/my.cnf line 3: port=x: write a port number from 0 to 65535");
    write("my.cnf", "\xEF\xBB\xBF[client]\nport=x\n");
    EXPECT_EQ(outcome("my.cnf"), "$DIR/my.cnf line 2: port=x: write a port number from 0 to 65535");
}

TEST_F(OptionFiles, AByteOrderMarkIsSkippedAndUtf16IsReadAsItsText) {
    write("bom.cnf", "\xEF\xBB\xBF[client]\nuser=Мир\n");
    ASSERT_TRUE(read("bom.cnf")) << problem;
    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    // Both byte orders are built from the same units: "М" is 0x041C, written 1C 04 in one and 04
    // 1C in the other.
    for (char16_t unit : std::u16string(u"[client]\r\nuser=Мир\r\nssl\r\n")) {
        little += std::string{static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        big += std::string{static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    }
    for (const std::string& text : {little, big}) {
        write("utf16.cnf", text);
        ASSERT_TRUE(read("utf16.cnf")) << problem;
        // ssl is the last line, so this shows that the file was read to its end, past the letters
        // that are not ASCII.
        EXPECT_EQ(settings.ssl, on);
        MYSQL handle;
        mysql_init(&handle);
        ASSERT_EQ(apply_option_store(&handle, fixture), nullptr);
        // The handle must hold the name in UTF-8, whichever byte order the file had.
        EXPECT_STREQ(handle.options.user, "Мир");
        mysql_close(&handle);
    }
}

TEST_F(OptionFiles, AnUnknownOptionIsIgnoredWithOneWarningAndALooseOneSilently) {
    write("my.cnf", "[mysqld]\nskip-networking\n[client]\nauto-rehash\nloose-no-beep\nssl\n");
    // The capture has to start before the read. The whole output is compared below, so a second
    // warning or one for the loose option would fail the test.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(read("my.cnf")) << problem;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sqlcon: " + dir + "/my.cnf line 4: unknown option 'auto-rehash', ignored\n");
    EXPECT_EQ(settings.ssl, on);
}

TEST_F(OptionFiles, IncludesAreFollowedAndAFolderGivesItsCnfFilesInNameOrder) {
    folder("conf.d");
    write("conf.d/b.cnf", "[client]\nssl-ca=/b.pem\n");
    write("conf.d/a.cnf", "[client]\nssl-ca=/a.pem\nlocal-infile\n");
    write("conf.d/B.cnf", "[client]\nssl-ca=/B.pem\n");
    write("conf.d/.cnf", "[client]\nssl-ca=/dot.pem\n");
    // This file, my.cnf.bak and d.CNF would all sort after b.cnf. If one of them were read, its
    // value would be the last and would show in place of /b.pem.
    write("conf.d/c.conf", "[client]\nssl-ca=/c.pem\n");
    write("conf.d/my.cnf.bak", "[client]\nssl-ca=/bak.pem\n");
    write("conf.d/d.CNF", "[client]\nssl-ca=/d.pem\n");
    write("extra.cnf", "[mysql]\nenable-cleartext-plugin\n");
    // An include in a group that is not read is followed all the same, and the
    // group goes on after it; an included file starts outside any group.
    write("main.cnf", "[mysqldump]\n!include  " + dir + "/extra.cnf\nssl\n[client]\n" +
                          "!includedir\t" + dir + "/conf.d/\n");
    ASSERT_TRUE(read("main.cnf")) << problem;
    // Set in extra.cnf, under its own [mysql] header, though the include stands in [mysqldump].
    EXPECT_EQ(settings.cleartext_plugin, on);
    // The ssl line after the include still belongs to [mysqldump]; the [mysql] group of the
    // included file has not carried over.
    EXPECT_EQ(settings.ssl, unset);
    EXPECT_TRUE(settings.tls_options);
    EXPECT_EQ(settings.local_infile, on);
    EXPECT_EQ(applied(MYSQL_OPT_SSL_CA), "/b.pem");
    // Byte order: ".cnf", "B.cnf", "a.cnf", "b.cnf".
    write("conf.d/b.cnf", "[client]\n");
    // With b.cnf giving no value, a.cnf is the last one that does. An order that ignored case
    // could put B.cnf after it and give /B.pem.
    ASSERT_TRUE(read("main.cnf")) << problem;
    EXPECT_EQ(applied(MYSQL_OPT_SSL_CA), "/a.pem");
}

TEST_F(OptionFiles, WhatADirectiveNamesMustBeThere) {
    folder("empty.d");
    struct path_case {
        std::string directive;
        std::string problem; // after "$DIR/my.cnf line 2: "
    };
    const std::string relative = "write a full path: the server's tools read a relative path "
                                 "from the current folder";
    // my.cnf exists beside the directive that names it, so "my.cnf" and "./my.cnf" are refused for
    // their form and not because a file is missing. "~/" is refused here for a folder, while the
    // next test takes it for a file.
    const path_case cases[] = {
        {"!include " + dir + "/missing.cnf", "!include $DIR/missing.cnf: no such file"},
        {"!includedir " + dir + "/missing.d", "!includedir $DIR/missing.d: no such folder"},
        {"!includedir " + dir + "/my.cnf", "!includedir $DIR/my.cnf: a file, not a folder"},
        {"!include " + dir + "/empty.d", "!include $DIR/empty.d: a folder, not a regular file"},
        {"!include my.cnf", "!include my.cnf: " + relative},
        {"!include ./my.cnf", "!include ./my.cnf: " + relative},
        {"!includedir ~/conf.d", "!includedir ~/conf.d: " + relative},
        {"!include ~root/.my.cnf", "!include ~root/.my.cnf: write a full path in place of ~name"},
        {"!include " + dir + "/empty.d/../my.cnf",
         "!include $DIR/empty.d/../my.cnf: write the path without \"..\": the server's tools take "
         "it away without following links"},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.directive);
        write("my.cnf", "[client]\n" + c.directive + "\n");
        EXPECT_EQ(outcome("my.cnf"), "$DIR/my.cnf line 2: " + c.problem);
    }
    // An empty folder gives nothing.
    write("my.cnf", "[client]\n!includedir " + dir + "/empty.d\n");
    EXPECT_EQ(outcome("my.cnf"), "read");
}

TEST_F(OptionFiles, AnIncludeInTheHomeFolderAndThePathsTheToolsSkipForLength) {
    folder("home");
    write("home/tls.cnf", "[client]\nssl-ca=/home.pem\n");
    write("my.cnf", "[client]\n!include ~/tls.cnf\n");
    const char* saved = getenv("HOME");
    // A copy, because the pointer from getenv may not outlast the setenv below.
    const std::string home = saved != nullptr ? saved : "";
    setenv("HOME", (dir + "/home").c_str(), 1);
    EXPECT_EQ(outcome("my.cnf"), "read");
    EXPECT_EQ(applied(MYSQL_OPT_SSL_CA), "/home.pem");
    unsetenv("HOME");
    EXPECT_EQ(outcome("my.cnf"),
              "$DIR/my.cnf line 2: !include ~/tls.cnf: ~/ names the home folder, and HOME is not "
              "set");
    setenv("HOME", home.c_str(), 1);
    // 508 bytes are read, 509 the tools skip.
    for (size_t length : {size_t{508}, size_t{509}}) {
        std::string path = dir + "/";
        // The path is stretched with folders because a single name may have at most 255 bytes on
        // Linux. The loop leaves 50 to 200 bytes for the file name. From a start of 27 bytes it
        // reaches 329, which leaves 179 for a path of 508.
        while (path.size() + 200 < length) {
            path += std::string(150, 'd') + "/";
            mkdir(path.c_str(), 0700);
        }
        // The 4 is the length of ".cnf", which the file name must keep inside the wanted total.
        path += std::string(length - path.size() - 4, 'f') + ".cnf";
        ASSERT_EQ(path.size(), length);
        std::ofstream(path) << "[client]\nssl\n";
        write("my.cnf", "[client]\n!include " + path + "\n");
        const bool taken = read("my.cnf");
        EXPECT_EQ(taken, length == 508) << length << ": " << problem;
        if (taken)
            EXPECT_EQ(settings.ssl, on);
        else
            EXPECT_NE(std::string(problem).find("a path longer than 508 bytes"), std::string::npos);
    }
}

TEST_F(OptionFiles, ALoopOfIncludesEndsTheRunNamingTheFile) {
    const std::string self = dir + "/self.cnf";
    write("self.cnf", "[client]\nlocal-infile\n!include " + self + "\n");
    EXPECT_FALSE(read("self.cnf"));
    EXPECT_EQ(std::string(problem),
              self + " line 3: !include " + self + ": the file is included from within itself");

    // Through a folder that holds the file that includes it.
    folder("d");
    // The directive names a folder, yet the message must name the file found in it, as that is
    // what closes the loop.
    write("d/a.cnf", "[client]\n!includedir " + dir + "/d\n");
    EXPECT_FALSE(read("d/a.cnf"));
    EXPECT_EQ(std::string(problem), dir + "/d/a.cnf line 2: !includedir " + dir +
                                        "/d/a.cnf: the file is included from within itself");

    // The same file twice, one after the other, is no loop.
    write("twice.cnf", "[client]\n!include " + dir + "/leaf.cnf\n!include " + dir + "/leaf.cnf\n");
    write("leaf.cnf", "[client]\nssl\n");
    EXPECT_TRUE(read("twice.cnf")) << problem;
}

TEST_F(OptionFiles, IncludesNestTenLevelsAndNoDeeper) {
    // level0.cnf includes level1.cnf, and so on; the last one sets ssl.
    auto chain = [&](int levels) {
        // Writes levels + 1 files, from level0.cnf to the one that sets ssl, so reading level0.cnf
        // goes through exactly that many includes.
        for (int i = 0; i < levels; ++i)
            write("level" + std::to_string(i) + ".cnf",
                  "[client]\n!include " + dir + "/level" + std::to_string(i + 1) + ".cnf\n");
        write("level" + std::to_string(levels) + ".cnf", "[client]\nssl\n");
    };
    chain(10);
    ASSERT_TRUE(read("level0.cnf")) << problem;
    EXPECT_EQ(settings.ssl, on);
    chain(11);
    EXPECT_EQ(outcome("level0.cnf"),
              "$DIR/level10.cnf line 2: !include nests deeper than 10 levels");
}

TEST_F(OptionFiles, AFileOthersMayChangeEndsTheRunSayingWhatToChange) {
    const std::string open_file = write("open.cnf", "[client]\nssl\n", 0666);
    EXPECT_EQ(outcome("open.cnf"), "$DIR/open.cnf: group or others may change it (mode 0666): "
                                   "run chmod go-w on it");
    // Write permission for the group alone is enough for a refusal, even with nothing granted to
    // others.
    write("group.cnf", "[client]\nssl\n", 0620);
    EXPECT_EQ(outcome("group.cnf"), "$DIR/group.cnf: group or others may change it (mode 0620): "
                                    "run chmod go-w on it");
    // Named by an include: the include's line too.
    write("main.cnf", "[client]\n!include " + open_file + "\n");
    EXPECT_EQ(outcome("main.cnf"), "$DIR/main.cnf line 2: !include $DIR/open.cnf: group or others "
                                   "may change it (mode 0666): run chmod go-w on it");

    // A folder on the way, and one on the way through a link.
    folder("open", 0777);
    // The file itself has mode 0600. The refusal is for its folder, since whoever may write there
    // can put another file under this name.
    write("open/my.cnf", "[client]\nssl\n");
    const std::string folder_problem = "group or others may change the folder $DIR/open on the way "
                                       "to it (mode 0777): run chmod go-w $DIR/open";
    EXPECT_EQ(outcome("open/my.cnf"), "$DIR/open/my.cnf: " + folder_problem);
    // The link lies in a folder that passes, so its target's path must be checked as well. The
    // message starts with the name that was asked for and then names the folder that is the
    // reason.
    ASSERT_EQ(symlink((dir + "/open/my.cnf").c_str(), (dir + "/link.cnf").c_str()), 0);
    EXPECT_EQ(outcome("link.cnf"), "$DIR/link.cnf: " + folder_problem);
    folder("group", 0770);
    write("group/my.cnf", "[client]\nssl\n");
    EXPECT_NE(outcome("group/my.cnf").find("(mode 0770)"), std::string::npos);

    // A sticky folder (as /tmp) lets no one rename what is not theirs.
    chmod((dir + "/open").c_str(), 01777);
    // The same file in the same folder as refused above; the sticky bit is the difference between
    // 0777 and 01777.
    EXPECT_EQ(outcome("open/my.cnf"), "read");
    EXPECT_EQ(settings.ssl, on);
    // A folder of option files that others may fill is refused even when empty.
    folder("open.d", 0777);
    write("main.cnf", "[client]\n!includedir " + dir + "/open.d\n");
    EXPECT_EQ(outcome("main.cnf"), "$DIR/main.cnf line 2: !includedir $DIR/open.d: group or "
                                   "others may change the folder $DIR/open.d on the way to it "
                                   "(mode 0777): run chmod go-w $DIR/open.d");
}

TEST_F(OptionFiles, AFileOrLinkOfAnotherUserEndsTheRun) {
    REQUIRE_ROOT();
    const uid_t nobody = nobody_uid();
    const std::string foreign = write("foreign.cnf", "[client]\nssl\n", 0644);
    // A group of -1 leaves the group as it is. The mode 0644 passes the check on who may write, so
    // the owner is the reason left for the refusal.
    ASSERT_EQ(chown(foreign.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(outcome("foreign.cnf"),
              "$DIR/foreign.cnf: it belongs to nobody (uid " + std::to_string(nobody) +
                  "), not to you or root: give it to yourself or to root (chown), or remove it");
    // A folder of another user's on the way.
    const std::string theirs = folder("theirs", 0755);
    // The folder's mode 0755 lets no one but its owner write, and that owner is another user, so
    // the folder is refused whatever it contains.
    ASSERT_EQ(chown(theirs.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    write("theirs/my.cnf", "[client]\nssl\n", 0644);
    EXPECT_NE(outcome("theirs/my.cnf")
                  .find("the folder $DIR/theirs on the way to it belongs to "
                        "nobody"),
              std::string::npos);
    // In a sticky folder the user's own file passes, another user's link to it does not.
    folder("sticky", 01777);
    const std::string own = write("sticky/own.cnf", "[client]\nssl\n", 0644);
    EXPECT_EQ(outcome("sticky/own.cnf"), "read");
    const std::string link = dir + "/sticky/their-link.cnf";
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
    // lchown changes the link itself; chown would follow it and give own.cnf away instead.
    ASSERT_EQ(lchown(link.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    EXPECT_NE(outcome("sticky/their-link.cnf")
                  .find("the link $DIR/sticky/their-link.cnf on the "
                        "way to it belongs to nobody"),
              std::string::npos);
    // The same link in a folder only the user may change passes.
    const std::string closed_link = dir + "/their-link.cnf";
    ASSERT_EQ(symlink(own.c_str(), closed_link.c_str()), 0);
    // The link's owner is the same as before, but here no one else can write to the folder that
    // holds it. The target still goes through the sticky folder, which passed above.
    ASSERT_EQ(lchown(closed_link.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(outcome("their-link.cnf"), "read");
}

TEST_F(OptionFiles, AsAnUnprivilegedUserTheOwnAndRootsFilesAreReadAndNoOthers) {
    REQUIRE_ROOT();
    // mkdtemp makes the folder with mode 0700, and nobody could not get into it to reach the
    // files.
    chmod(dir.c_str(), 0755);
    const uid_t nobody = nobody_uid();
    const std::string home = folder("home", 0755);
    ASSERT_EQ(chown(home.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    const std::string roots = write("roots.cnf", "[client]\nssl-ca=/root.pem\n", 0644);
    // Mode 0600 with nobody as the owner: the child can read it because it really has become that
    // user.
    const std::string own = write("home/own.cnf", "[client]\nlocal-infile\n", 0600);
    ASSERT_EQ(chown(own.c_str(), nobody, static_cast<gid_t>(-1)), 0);
    const std::string others = write("home/daemon.cnf", "[client]\nssl\n", 0644);
    // User 1 is neither root nor the user who reads. The file is readable for everyone, so a
    // refusal comes from the check of the owner and not from a failed open.
    ASSERT_EQ(chown(others.c_str(), 1, static_cast<gid_t>(-1)), 0);
    write("home/main.cnf", "[client]\n!include " + roots + "\n!include " + own + "\n", 0644);
    ASSERT_EQ(chown((dir + "/home/main.cnf").c_str(), nobody, static_cast<gid_t>(-1)), 0);
    // The change of user cannot be undone, so each read has a child of its own. Settings and store
    // are made there, and a short text carries the result back: "tls" when a TLS option was read
    // and "local-infile" when that is on.
    auto read_as_nobody = [&](const std::string& path) {
        return in_child([&] {
            if (!become_nobody()) return std::string("cannot become nobody");
            security_settings read_settings{};
            option_store* store = new option_store{};
            char found[2048];
            const bool ok =
                read_option_file(&read_settings, store, path.c_str(), found, sizeof found);
            delete store;
            if (!ok) return std::string(found);
            return std::string(read_settings.tls_options ? "tls " : "") +
                   (read_settings.local_infile == on ? "local-infile" : "");
        });
    };
    // "tls" comes from root's file and "local-infile" from the user's own, so both includes were
    // followed.
    EXPECT_EQ(read_as_nobody(dir + "/home/main.cnf"), "tls local-infile");
    // The expected message depends on the machine's user table: it has the name with the number,
    // or the number alone when user 1 has no entry.
    const passwd* daemon = getpwuid(1);
    const std::string daemon_name =
        daemon != nullptr ? std::string(daemon->pw_name) + " (uid 1)" : "uid 1";
    EXPECT_EQ(read_as_nobody(others), others + ": it belongs to " + daemon_name +
                                          ", not to you or root: give it to yourself or to "
                                          "root (chown), or remove it");
    // The user's own file that the group may change is refused too.
    chmod(own.c_str(), 0660);
    EXPECT_EQ(read_as_nobody(own), own + ": group or others may change it (mode 0660): run "
                                         "chmod go-w on it");
}

TEST_F(OptionFiles, AFifoOrADeviceIsRefusedWithoutBlocking) {
    // Opening a FIFO for reading normally waits until someone opens it for writing, and here no
    // one does. A reader that simply opened the file would hang.
    ASSERT_EQ(mkfifo((dir + "/fifo.cnf").c_str(), 0600), 0);
    folder("conf.d");
    // The name ends in .cnf, so the folder's listing picks it up, and this one entry makes the
    // whole include fail.
    ASSERT_EQ(mkfifo((dir + "/conf.d/pipe.cnf").c_str(), 0600), 0);
    struct device_case {
        std::string directive;
        std::string problem; // after "$DIR/my.cnf line 2: "
    };
    const device_case cases[] = {
        {"!include " + dir + "/fifo.cnf", "!include $DIR/fifo.cnf: a FIFO, not a regular file"},
        {"!includedir " + dir + "/conf.d",
         "!includedir $DIR/conf.d/pipe.cnf: a FIFO, not a regular file"},
        {"!include /dev/null", "!include /dev/null: a device, not a regular file"},
        {"!include /dev/zero", "!include /dev/zero: a device, not a regular file"},
    };
    for (const device_case& c : cases) {
        SCOPED_TRACE(c.directive);
        write("my.cnf", "[client]\n" + c.directive + "\n");
        // The child's time limit turns a hang into an answer that does not match, so the test
        // fails instead of standing still. outcome works on the child's copy of the fixture, and
        // its string is what comes back.
        const std::string answer = in_child([&] { return outcome("my.cnf"); });
        EXPECT_EQ(answer, "$DIR/my.cnf line 2: " + c.problem);
    }
    // A FIFO where a file of the usual places would be.
    const std::string answer = in_child([&] { return outcome("fifo.cnf"); });
    EXPECT_EQ(answer, "$DIR/fifo.cnf: a FIFO, not a regular file");
}

TEST(OptionFilePlaces, TheToolsPlacesAndAFolderNamedTwiceReadOnceAtItsLastPlace) {
    const char* saved = getenv("HOME");
    const std::string home = saved != nullptr ? saved : "";
    auto places = [] {
        // Room for eight paths, twice the four of the longest list expected below.
        char found[8][file_path_size];
        const size_t count = option_file_places(found, 8);
        std::vector<std::string> list;
        for (size_t i = 0; i < count; ++i)
            list.push_back(found[i]);
        return list;
    };
    // The folders named here need not exist, because the list holds the paths whether or not there
    // is a file.
    setenv("HOME", "/home/someone", 1);
    unsetenv("MARIADB_HOME");
    unsetenv("MYSQL_HOME");
    EXPECT_EQ(places(), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf",
                                                  "/home/someone/.my.cnf"}));
    setenv("MYSQL_HOME", "/srv/db", 1);
    EXPECT_EQ(places(), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf",
                                                  "/srv/db/my.cnf", "/home/someone/.my.cnf"}));
    // This makes /etc/my.cnf come up twice. It keeps its later place, behind /etc/mysql/my.cnf,
    // and so its values win over that file's.
    setenv("MYSQL_HOME", "/etc", 1);
    EXPECT_EQ(places(), (std::vector<std::string>{"/etc/mysql/my.cnf", "/etc/my.cnf",
                                                  "/home/someone/.my.cnf"}));
    // MARIADB_HOME wins, even when empty.
    setenv("MARIADB_HOME", "/opt/maria/", 1);
    // MYSQL_HOME is still /etc, yet /etc/my.cnf is back in its first place, so that variable was
    // not looked at. The slash at the end of /opt/maria/ is not doubled.
    EXPECT_EQ(places(), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf",
                                                  "/opt/maria/my.cnf", "/home/someone/.my.cnf"}));
    // An empty value adds no place of its own and still keeps MYSQL_HOME from being used.
    setenv("MARIADB_HOME", "", 1);
    EXPECT_EQ(places(), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf",
                                                  "/home/someone/.my.cnf"}));
    unsetenv("HOME");
    // Without HOME there is no home file, and the list goes on without an error.
    EXPECT_EQ(places(), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf"}));
    unsetenv("MARIADB_HOME");
    unsetenv("MYSQL_HOME");
    // HOME is put back because later tests run in the same process.
    setenv("HOME", home.c_str(), 1);
}

TEST_F(OptionFiles, TheFolderFromTheEnvironmentAndTheHomeFileAreRead) {
    folder("mariadb");
    folder("mysql");
    folder("home");
    write("mariadb/my.cnf", "[client]\nlocal-infile=1\n");
    write("mysql/my.cnf", "[client]\nenable-cleartext-plugin\n");
    write("home/.my.cnf", "[mysql]\nlocal-infile=0\nssl-verify-server-cert\n");
    const char* saved_home = getenv("HOME");
    std::string home = saved_home != nullptr ? saved_home : "";
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("MYSQL_HOME", (dir + "/mysql").c_str(), 1);

    // Unlike read in the fixture, this goes through the usual places by itself, so the environment
    // has to be set up first.
    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    // From the folder in MYSQL_HOME, while the next two settings come from the home file.
    EXPECT_EQ(settings.cleartext_plugin, on);
    EXPECT_EQ(settings.verify_server_cert, on);
    EXPECT_EQ(settings.local_infile, off);

    // MARIADB_HOME, when set, is read instead of MYSQL_HOME; ~/.my.cnf comes last.
    setenv("MARIADB_HOME", (dir + "/mariadb").c_str(), 1);
    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    // The option stood in the MYSQL_HOME file, which is no longer read. It also shows that the
    // settings start afresh with each call, as the same variable held on before.
    EXPECT_EQ(settings.cleartext_plugin, unset);
    // The file in MARIADB_HOME says 1 and the home file, read after it, says 0.
    EXPECT_EQ(settings.local_infile, off);
    // The new home file is silent on local-infile, so the 1 from MARIADB_HOME, hidden until now,
    // must come through.
    write("home/.my.cnf", "[mysql]\nuser=from-home\nssl-mode=REQUIRED\n");
    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    EXPECT_EQ(settings.local_infile, on);
    // The policy is settled once all is read.
    EXPECT_EQ(settings.ssl, on);
    // What was read is what a handle gets.
    MYSQL handle;
    ASSERT_NE(mysql_init(&handle), nullptr);
    // It is given no store: it applies what read_option_files kept from its last call, so that
    // call has to come first. A null result means that all options were accepted.
    EXPECT_EQ(apply_option_files(&handle), nullptr);
    EXPECT_STREQ(handle.options.user, "from-home");
    mysql_close(&handle);
    // A policy that cannot stand ends the run.
    write("home/.my.cnf", "[mysql]\nssl-mode=VERIFY_CA\n");
    EXPECT_FALSE(read_option_files(&settings, problem, sizeof problem));
    // The message names no file or line, as the fault lies in the settings taken together: a mode
    // that checks the certificate, with no authority named in any of the files.
    EXPECT_STREQ(problem, "ssl-mode VERIFY_CA and VERIFY_IDENTITY check the server's certificate "
                          "against a certificate authority: name it with ssl-ca or ssl-capath");

    // Clears the variables set above, so that tests run later in this process do not read from
    // folders that are gone.
    unsetenv("MARIADB_HOME");
    unsetenv("MYSQL_HOME");
    setenv("HOME", home.c_str(), 1);
}

} // namespace
