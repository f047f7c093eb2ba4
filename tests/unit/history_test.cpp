// What may enter the history and its file, and the file itself in a
// temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "case_name.h"
#include "console/history.h"

namespace {

struct decision_case {
    const char* name;
    const char* line;
    const char* last_remembered;
    const char* last_saved;
    bool remember;
    bool save;
};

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
};

class Decide : public testing::TestWithParam<decision_case> {};

TEST_P(Decide, RememberedAndSaved) {
    const decision_case& c = GetParam();
    history_decision got = decide_history(c.line, c.last_remembered, c.last_saved);
    EXPECT_EQ(got.remember, c.remember);
    EXPECT_EQ(got.save, c.save);
}

INSTANTIATE_TEST_SUITE_P(History, Decide, testing::ValuesIn(decision_cases), name_of_case());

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
    EXPECT_FALSE(history_file_path(path, sizeof path, nullptr, std::string(48, 'h').c_str()));
}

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
    for (const char* bad : {"", "-5", "12x", " 3", "1000001", "99999999999999999999"}) {
        EXPECT_FALSE(history_size_from(bad, &size)) << bad;
        EXPECT_EQ(size, 1000) << bad;
    }
}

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
    EXPECT_TRUE(history_encode("abc", small, sizeof small));
    EXPECT_FALSE(history_encode("a\nb", small, sizeof small)); // needs 4 bytes and the NUL
}

// ---- The file ----

class HistoryFile : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/sqlcon-history-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/history";
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    static void collect(const char* entry, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(entry);
    }

    std::string contents() {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write(const std::string& text) { std::ofstream(path) << text; }
    unsigned mode() {
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return status.st_mode & 0777;
    }

    std::string dir;
    std::string path;
    std::vector<std::string> loaded;
};

TEST_F(HistoryFile, CreatedPrivateAndAppendedEntryByEntry) {
    mode_t old_mask = umask(0);
    history_file file;
    bool opened = history_file_open(&file, path.c_str(), 1000, collect, &loaded);
    umask(old_mask);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(mode(), 0600u);
    ASSERT_TRUE(history_file_append(&file, "select 1"));
    // On disk at once: a run killed now keeps it.
    EXPECT_EQ(contents(), "select 1\n");
    ASSERT_TRUE(history_file_append(&file, "two\nlines"));
    history_file_close(&file);
    ASSERT_TRUE(history_file_open(&file, path.c_str(), 1000, collect, &loaded));
    history_file_close(&file);
    EXPECT_EQ(loaded, (std::vector<std::string>{"select 1", "two\nlines"}));
}

TEST_F(HistoryFile, ModeIsMadePrivateOnEverySave) {
    write("select 1\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    history_file file;
    ASSERT_TRUE(history_file_open(&file, path.c_str(), 1000, collect, &loaded));
    ASSERT_TRUE(history_file_append(&file, "select 2"));
    history_file_close(&file);
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(HistoryFile, KeepsTheLastEntriesAndDropsSecretsAndCutLines) {
    write("one\nset password = 'x'\ntwo\nthree\nfour\ncut at the en");
    history_file file;
    ASSERT_TRUE(history_file_open(&file, path.c_str(), 3, collect, &loaded));
    history_file_close(&file);
    // A secret line someone put into the file is not taken in again; the
    // line without its end was cut by a run that ended while writing.
    EXPECT_EQ(loaded, (std::vector<std::string>{"two", "three", "four"}));
    EXPECT_EQ(contents(), "two\nthree\nfour\n");
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(HistoryFile, UnusableFileIsRefused) {
    history_file file;
    // A folder where the file should be: neither readable nor writable as a file.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(history_file_open(&file, path.c_str(), 1000, collect, &loaded));
    EXPECT_EQ(file.fd, -1);
    EXPECT_FALSE(history_file_append(&file, "select 1"));
}

} // namespace
