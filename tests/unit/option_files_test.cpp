// The option-file settings the client enforces, read line by line and file by
// file as the client library reads them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/option_files.h"

namespace {

struct line_case {
    const char* line;
    option_line_kind kind;
    const char* text;  // null: none
    const char* value; // null: none
};

std::string shown(const char* text) {
    return text == nullptr ? "(none)" : "'" + std::string(text) + "'";
}

TEST(ParseOptionLine, SplitsLinesAsTheLibraryDoes) {
    const line_case cases[] = {
        {"", option_line_kind::nothing, nullptr, nullptr},
        {"   \t\r\n", option_line_kind::nothing, nullptr, nullptr},
        {"# ssl", option_line_kind::nothing, nullptr, nullptr},
        {"  ; ssl", option_line_kind::nothing, nullptr, nullptr},
        {"[client]\n", option_line_kind::group, "client", nullptr},
        {"  [mysql]\r\n", option_line_kind::group, "mysql", nullptr},
        {"[mysql] # anything after the bracket", option_line_kind::group, "mysql", nullptr},
        {"[ mysql ]", option_line_kind::group, " mysql ", nullptr},
        {"[]", option_line_kind::group, "", nullptr},
        {"[client", option_line_kind::broken, nullptr, nullptr},
        {"ssl", option_line_kind::option, "ssl", nullptr},
        {"ssl\r\n", option_line_kind::option, "ssl", nullptr},
        {"  ssl_verify_server_cert  ", option_line_kind::option, "ssl-verify-server-cert", nullptr},
        {"ssl=1", option_line_kind::option, "ssl", "1"},
        {" ssl-ca = /etc/ca.pem \r\n", option_line_kind::option, "ssl-ca", "/etc/ca.pem"},
        {"ssl-ca=", option_line_kind::option, "ssl-ca", nullptr},
        {"ssl-ca=  ", option_line_kind::option, "ssl-ca", nullptr},
        {"ssl-ca=\"\"", option_line_kind::option, "ssl-ca", nullptr},
        {"ssl-ca=\"/a b/ca.pem\"", option_line_kind::option, "ssl-ca", "/a b/ca.pem"},
        {"ssl-ca='/a b/ca.pem'  ", option_line_kind::option, "ssl-ca", "/a b/ca.pem"},
        {"ssl-ca=\"unterminated", option_line_kind::option, "ssl-ca", "unterminated"},
        {"ssl-ca=\"a\" b", option_line_kind::option, "ssl-ca", "a\" b"},
        {"ssl-ca=a\\\\b\\\"c\\'d\\se", option_line_kind::option, "ssl-ca", "a\\b\"c'd e"},
        {"ssl-ca=a\\nb\\tc\\rd\\be", option_line_kind::option, "ssl-ca", "a\nb\tc\rd\be"},
        {"ssl-ca=a\\xb\\", option_line_kind::option, "ssl-ca", "a\\xb\\"},
        {"ssl-ca=a#b ;c", option_line_kind::option, "ssl-ca", "a#b ;c"},
        {"local-infile=1=2", option_line_kind::option, "local-infile", "1=2"},
        {"=5", option_line_kind::nothing, nullptr, nullptr},
        {"!include /etc/extra.cnf", option_line_kind::include, "/etc/extra.cnf", nullptr},
        {"  !include /etc/extra.cnf \t\r\n", option_line_kind::include, "/etc/extra.cnf", nullptr},
        {"!include  /etc/extra.cnf", option_line_kind::nothing, nullptr, nullptr},
        {"!include\t/etc/extra.cnf", option_line_kind::nothing, nullptr, nullptr},
        {"!include", option_line_kind::nothing, nullptr, nullptr},
        {"!include ", option_line_kind::nothing, nullptr, nullptr},
        {"!includedir /etc/conf.d/", option_line_kind::include_dir, "/etc/conf.d/", nullptr},
        {"!includedir/etc/conf.d", option_line_kind::nothing, nullptr, nullptr},
        {"!INCLUDE /etc/extra.cnf", option_line_kind::nothing, nullptr, nullptr},
        {"!includex /etc/extra.cnf", option_line_kind::nothing, nullptr, nullptr},
    };
    for (const line_case& c : cases) {
        std::string buffer = c.line;
        option_line line = parse_option_line(buffer.data());
        SCOPED_TRACE(::testing::PrintToString(std::string(c.line)));
        EXPECT_EQ(line.kind, c.kind);
        EXPECT_EQ(shown(line.text), shown(c.text));
        EXPECT_EQ(shown(line.value), shown(c.value));
    }
}

TEST(GroupIsRead, TheGroupsTheLibraryReadsWithMysqlAndNoOthers) {
    for (const char* name : {"client", "client-server", "client-mariadb", "mysql"})
        EXPECT_TRUE(group_is_read(name)) << name;
    for (const char* name :
         {"mysqld", "mariadb", "mariadb-client", "mysqldump", "Client", "MYSQL", " mysql", ""})
        EXPECT_FALSE(group_is_read(name)) << name;
}

struct apply_case {
    const char* key;
    const char* value;
    bool accepted;
    security_settings after; // starting from none
};

constexpr option_flag unset = option_flag::unset, off = option_flag::off, on = option_flag::on;

TEST(ApplyOption, OnOffSettingsTakeABareKeyOrANumber) {
    const apply_case cases[] = {
        {"ssl", nullptr, true, {on, false, unset, unset, unset}},
        {"ssl", "1", true, {on, false, unset, unset, unset}},
        {"ssl", "0", true, {off, false, unset, unset, unset}},
        {"ssl", "00", true, {off, false, unset, unset, unset}},
        {"ssl", "-1", true, {on, false, unset, unset, unset}},
        {"ssl", "2", true, {on, false, unset, unset, unset}},
        {"ssl", "1 # on", true, {on, false, unset, unset, unset}},
        {"ssl-enforce", "1", true, {on, false, unset, unset, unset}},
        {"ssl-verify-server-cert", nullptr, true, {unset, false, on, unset, unset}},
        {"ssl-verify-server-cert", "0", true, {unset, false, off, unset, unset}},
        {"enable-cleartext-plugin", nullptr, true, {unset, false, unset, on, unset}},
        {"local-infile", nullptr, true, {unset, false, unset, unset, on}},
        {"local-infile", "1", true, {unset, false, unset, unset, on}},
        {"local-infile", "0", true, {unset, false, unset, unset, off}},
        // The library reads these as 0: a verification or a requirement that
        // the user asked for would silently not hold.
        {"ssl", "ON", false, {}},
        {"ssl-verify-server-cert", "true", false, {}},
        {"ssl-verify-server-cert", "yes", false, {}},
        {"local-infile", "off", false, {}},
        {"enable-cleartext-plugin", "-", false, {}},
        {"ssl-ca", "/etc/ca.pem", true, {unset, true, unset, unset, unset}},
        {"ssl-capath", nullptr, true, {unset, true, unset, unset, unset}},
        {"ssl-cert", "c.pem", true, {unset, true, unset, unset, unset}},
        {"ssl-key", "k.pem", true, {unset, true, unset, unset, unset}},
        {"ssl-cipher", "AES", true, {unset, true, unset, unset, unset}},
        {"ssl-crl", "r.pem", true, {unset, true, unset, unset, unset}},
        {"tls-version", "TLSv1.3", true, {unset, true, unset, unset, unset}},
        {"ssl-crlpath", "/x", true, {}},
        {"password", "secret", true, {}},
        {"connect-timeout", "2", true, {}},
        {"ssl-mode", "DISABLED", true, {}},
    };
    for (const apply_case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + shown(c.value));
        security_settings settings{};
        EXPECT_EQ(apply_option(&settings, c.key, c.value), c.accepted);
        if (!c.accepted) continue;
        EXPECT_EQ(settings.ssl, c.after.ssl);
        EXPECT_EQ(settings.tls_options, c.after.tls_options);
        EXPECT_EQ(settings.verify_server_cert, c.after.verify_server_cert);
        EXPECT_EQ(settings.cleartext_plugin, c.after.cleartext_plugin);
        EXPECT_EQ(settings.local_infile, c.after.local_infile);
    }
}

TEST(TlsPolicy, EveryTlsSettingButSslZeroRequiresTls) {
    struct policy_case {
        const char* name;
        security_settings settings;
        bool required;
        bool wanted;
    };
    const policy_case cases[] = {
        {"nothing", {}, false, true},
        {"ssl", {on, false, unset, unset, unset}, true, true},
        {"ssl=0", {off, false, unset, unset, unset}, false, false},
        {"ssl-ca", {unset, true, unset, unset, unset}, true, true},
        {"ssl=0 and ssl-ca", {off, true, unset, unset, unset}, true, true},
        {"ssl-verify-server-cert", {unset, false, on, unset, unset}, true, true},
        {"ssl=0 and ssl-verify-server-cert", {off, false, on, unset, unset}, true, true},
        {"ssl-verify-server-cert=0", {unset, false, off, unset, unset}, false, true},
        {"local-infile and clear text", {unset, false, unset, on, on}, false, true},
    };
    for (const policy_case& c : cases) {
        EXPECT_EQ(tls_required(&c.settings), c.required) << c.name;
        EXPECT_EQ(tls_wanted(&c.settings), c.wanted) << c.name;
    }
}

// A folder of option files of the test's own.
class OptionFiles : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/sqlcon-options-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    bool read(const std::string& name) {
        problem[0] = '\0';
        return read_option_file(&settings, (dir + "/" + name).c_str(), problem, sizeof problem);
    }

    std::string dir;
    security_settings settings{};
    char problem[1024];
};

TEST_F(OptionFiles, OnlyTheReadGroupsCountAndTheLastValueWins) {
    write("my.cnf", "[mysqld]\nssl\nlocal-infile\n"
                    "[client]\nssl-verify-server-cert=1\nlocal-infile\n"
                    "[mysqldump]\nenable-cleartext-plugin\n"
                    "[mysql]\nlocal-infile=0\n"
                    "[client-server]\nenable-cleartext-plugin=1\n"
                    "[client-mariadb]\nssl-verify-server-cert=0\n");
    ASSERT_TRUE(read("my.cnf")) << problem;
    EXPECT_EQ(settings.ssl, unset);
    EXPECT_EQ(settings.verify_server_cert, off);
    EXPECT_EQ(settings.local_infile, off);
    EXPECT_EQ(settings.cleartext_plugin, on);
}

TEST_F(OptionFiles, AnOptionBeforeAnyGroupOrABrokenGroupEndsThatFileOnly) {
    write("early.cnf", "# a comment is fine\nlocal-infile\n[client]\nssl\n");
    write("broken.cnf", "[client]\nlocal-infile\n[client\nssl\n");
    write("main.cnf", "[client]\n!include " + dir + "/early.cnf\n!include " + dir +
                          "/broken.cnf\nenable-cleartext-plugin\n");
    ASSERT_TRUE(read("main.cnf")) << problem;
    EXPECT_EQ(settings.ssl, unset);
    EXPECT_EQ(settings.local_infile, on);
    EXPECT_EQ(settings.cleartext_plugin, on);
}

TEST_F(OptionFiles, IncludesAreFollowedAndOfAFolderOnlyItsMyCnfIsRead) {
    ASSERT_EQ(mkdir((dir + "/conf.d").c_str(), 0700), 0);
    write("conf.d/my.cnf", "[client]\nssl-ca=/etc/ca.pem\n");
    write("conf.d/tls.cnf", "[client]\nssl-verify-server-cert\n");
    write("extra.cnf", "[mysql]\nlocal-infile\n");
    // An include in a group that is not read is followed all the same, and the
    // group goes on after it.
    write("main.cnf", "[mysqldump]\n!include " + dir + "/extra.cnf\nssl\n[client]\n!includedir " +
                          dir + "/conf.d\n!include " + dir +
                          "/missing.cnf\nenable-cleartext-plugin\n");
    ASSERT_TRUE(read("main.cnf")) << problem;
    EXPECT_EQ(settings.local_infile, on);
    EXPECT_EQ(settings.ssl, unset);
    EXPECT_TRUE(settings.tls_options);
    EXPECT_EQ(settings.verify_server_cert, unset);
    EXPECT_EQ(settings.cleartext_plugin, on);
}

TEST_F(OptionFiles, AFileThatIncludesItselfEnds) {
    write("loop.cnf",
          "[client]\nlocal-infile\n!include " + dir + "/loop.cnf\n!include " + dir + "/loop.cnf\n");
    ASSERT_TRUE(read("loop.cnf")) << problem;
    EXPECT_EQ(settings.local_infile, on);
}

TEST_F(OptionFiles, ALineLongerThanTheLibraryReadsGoesOnAsALineOfItsOwn) {
    // The library reads 4094 bytes of a line at a time.
    const std::string head = "ssl-cipher=";
    write("long.cnf", "[client]\n" + head + std::string(4094 - head.size(), 'a') +
                          "local-infile\n" + head + std::string(4093 - head.size(), 'a') + "ssl\n");
    ASSERT_TRUE(read("long.cnf")) << problem;
    EXPECT_EQ(settings.local_infile, on);
    EXPECT_EQ(settings.ssl, unset);
}

TEST_F(OptionFiles, AMisreadValueIsRefusedWithItsFileAndLine) {
    write("included.cnf", "[client]\n\nssl-verify-server-cert = ON\n");
    write("main.cnf", "[client]\n!include " + dir + "/included.cnf\nlocal-infile\n");
    EXPECT_FALSE(read("main.cnf"));
    EXPECT_EQ(std::string(problem), dir + "/included.cnf line 3: ssl-verify-server-cert=ON: write "
                                          "1 or 0, as the client library reads a number here");
}

TEST_F(OptionFiles, TheFolderFromTheEnvironmentAndTheHomeFileAreRead) {
    ASSERT_EQ(mkdir((dir + "/mariadb").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/mysql").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/home").c_str(), 0700), 0);
    write("mariadb/my.cnf", "[client]\nlocal-infile=1\n");
    write("mysql/my.cnf", "[client]\nenable-cleartext-plugin\n");
    write("home/.my.cnf", "[mysql]\nlocal-infile=0\nssl-verify-server-cert\n");
    const char* saved_home = getenv("HOME");
    std::string home = saved_home != nullptr ? saved_home : "";
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("MYSQL_HOME", (dir + "/mysql").c_str(), 1);

    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    EXPECT_EQ(settings.cleartext_plugin, on);
    EXPECT_EQ(settings.verify_server_cert, on);
    EXPECT_EQ(settings.local_infile, off);

    // MARIADB_HOME, when set, is read instead of MYSQL_HOME; ~/.my.cnf comes last.
    setenv("MARIADB_HOME", (dir + "/mariadb").c_str(), 1);
    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    EXPECT_EQ(settings.cleartext_plugin, unset);
    EXPECT_EQ(settings.local_infile, off);
    write("home/.my.cnf", "[mysql]\n");
    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    EXPECT_EQ(settings.local_infile, on);

    unsetenv("MARIADB_HOME");
    unsetenv("MYSQL_HOME");
    setenv("HOME", home.c_str(), 1);
}

} // namespace
