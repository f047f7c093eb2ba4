// The option files: lines split as the client library splits them, every
// option checked and recorded, what is recorded handed to a handle, and the
// files, their includes and their permissions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mysql.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "client/option_files.h"

namespace {

// The unnamed namespace keeps this type apart from the line_case of line_input_test.cpp, which has
// other fields; both can then be linked into one program.
struct line_case {
    const char* line;
    option_line_kind kind;
    const char* text;  // null: none
    const char* value; // null: none
};

// Keeps null apart from an empty text, which comes out as '', so both sides can be compared as
// strings without passing null to std::string.
std::string shown(const char* text) {
    return text == nullptr ? "(none)" : "'" + std::string(text) + "'";
}

TEST(ParseOptionLine, SplitsLinesAsTheLibraryDoes) {
    // Keys have underscores turned into dashes, and an empty value is null just like a missing
    // one. A group name loses its trailing blanks but keeps the leading ones. Quotes are stripped
    // from a value only at its two ends and need not match: "a" b loses the first quote and keeps
    // the inner one. Of the escapes, \s gives a blank, while the unknown \x and a lone backslash
    // at the end stay as written.
    const line_case cases[] = {
        {"", option_line_kind::nothing, nullptr, nullptr},
        {"   \t\r\n", option_line_kind::nothing, nullptr, nullptr},
        {"# ssl", option_line_kind::nothing, nullptr, nullptr},
        {"  ; ssl", option_line_kind::nothing, nullptr, nullptr},
        {"[client]\n", option_line_kind::group, "client", nullptr},
        {"  [mysql]\r\n", option_line_kind::group, "mysql", nullptr},
        {"[mysql] # anything after the bracket", option_line_kind::group, "mysql", nullptr},
        {"[ mysql ]", option_line_kind::group, " mysql", nullptr},
        {"[client ]", option_line_kind::group, "client", nullptr},
        {"[client \t ] # x", option_line_kind::group, "client", nullptr},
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
        {"ssl-ca=\"mixed'", option_line_kind::option, "ssl-ca", "mixed"},
        {"\"ssl=1", option_line_kind::nothing, nullptr, nullptr},
        {" 'ssl", option_line_kind::nothing, nullptr, nullptr},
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
        // The parser takes a writable char*, which a literal cannot supply. The copy lives to the
        // end of the pass, beyond the last use of the pointers in line.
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
    // Names are compared exactly, case included. The name with a leading blank is what
    // parse_option_line yields for "[ mysql ]", so such a header opens a group that is not read.
    for (const char* name :
         {"mysqld", "mariadb", "mariadb-client", "mysqldump", "Client", "MYSQL", " mysql", ""})
        EXPECT_FALSE(group_is_read(name)) << name;
}

// Three states are needed because "not written" and "switched off" lead to different results:
// tls_wanted is true for an unset ssl and false for one that is off.
constexpr option_flag unset = option_flag::unset, off = option_flag::off, on = option_flag::on;

// A store of the test's own: too big for the stack of every test.
struct store_fixture {
    // The braces zero the store, so it starts with no entries. The fixture owns it and deletes it,
    // so use a fixture in place and do not copy it.
    option_store* store = new option_store{};
    ~store_fixture() { delete store; }
};

struct apply_case {
    const char* key;
    const char* value;
    option_verdict verdict;
    security_settings after; // starting from none
};

TEST(ApplyOption, EveryOptionIsTakenAsWrittenOrRefused) {
    constexpr option_verdict taken = option_verdict::taken, refused = option_verdict::refused,
                             unknown = option_verdict::unknown;
    const security_settings none{};
    // The rows fill security_settings by position: ssl, tls_options, verify_server_cert,
    // cleartext_plugin, local_infile, server_public_key. Swapping two fields of the same type in
    // the struct would silently change what the rows mean.
    const security_settings tls{unset, true, unset, unset, unset, false};
    // Has to outlive the table, because its row stores the c_str() pointer and not a copy.
    const std::string long_list(256, 'a'); // a list of methods past its buffer
    // A disable- name turns the value round: disable-local-infile=0 switches local_infile on. The
    // switch value 256 is refused; cut down to one byte it would be 0 and mean off. Numbers are
    // tried on both sides of their limits: port 65535 and 65536, a timeout of 4294967296, which is
    // one more than 32 bits hold, and a packet size of 1g against 2G.
    const apply_case cases[] = {
        // Switches: bare, or one of the words in any case; nothing else.
        {"ssl", nullptr, taken, {on, false, unset, unset, unset, false}},
        {"ssl", "1", taken, {on, false, unset, unset, unset, false}},
        {"ssl", "0", taken, {off, false, unset, unset, unset, false}},
        {"ssl", "ON", taken, {on, false, unset, unset, unset, false}},
        {"ssl", "Off", taken, {off, false, unset, unset, unset, false}},
        {"ssl-enforce", "TRUE", taken, {on, false, unset, unset, unset, false}},
        {"tls-enforce", "1", taken, {on, false, unset, unset, unset, false}},
        {"tls-enforce", "no", taken, {off, false, unset, unset, unset, false}},
        {"ssl-verify-server-cert", nullptr, taken, {unset, false, on, unset, unset, false}},
        {"tls-verify-peer", "ON", taken, {unset, false, on, unset, unset, false}},
        {"tls-verify-peer", "false", taken, {unset, false, off, unset, unset, false}},
        {"enable-cleartext-plugin", "yes", taken, {unset, false, unset, on, unset, false}},
        {"local-infile", nullptr, taken, {unset, false, unset, unset, on, false}},
        {"local-infile", "0", taken, {unset, false, unset, unset, off, false}},
        {"disable-local-infile", nullptr, taken, {unset, false, unset, unset, off, false}},
        {"disable-local-infile", "0", taken, {unset, false, unset, unset, on, false}},
        {"ssl-verify-server-cert", "256", refused, {}},
        {"ssl-enforce", "256", refused, {}},
        {"ssl", "2", refused, {}},
        {"ssl", "-1", refused, {}},
        {"ssl", "00", refused, {}},
        {"ssl", "1 # on", refused, {}},
        {"local-infile", "enabled", refused, {}},
        {"compress", "y", refused, {}},
        // Every TLS name requires TLS, whatever its value.
        {"ssl-ca", "/etc/ca.pem", taken, tls},
        {"tls-ca", "/etc/ca.pem", taken, tls},
        {"ssl-capath", nullptr, taken, tls},
        {"tls-capath", "/etc/certs", taken, tls},
        {"ssl-cert", "c.pem", taken, tls},
        {"tls-cert", "c.pem", taken, tls},
        {"ssl-key", "k.pem", taken, tls},
        {"tls-key", "k.pem", taken, tls},
        {"ssl-cipher", "AES", taken, tls},
        {"tls-cipher", "AES", taken, tls},
        {"tls-version", "TLSv1.3", taken, tls},
        {"ssl-crl", "r.pem", taken, tls},
        {"tls-crl", "r.pem", taken, tls},
        {"ssl-crlpath", "/x", taken, tls},
        {"tls-crlpath", "/x", taken, tls},
        {"ssl-fp", "AB:CD", taken, tls},
        {"tls-fp", "AB:CD", taken, tls},
        {"ssl-fplist", "fp.txt", taken, tls},
        {"ssl-fp-list", "fp.txt", taken, tls},
        {"tls-fplist", "fp.txt", taken, tls},
        {"ssl-passphrase", "x", taken, tls},
        {"tls-passphrase", "x", taken, tls},
        // A pinned key of the server, under the library's name and the usual one.
        {"server-public-key", "/etc/key.pem", taken, {unset, false, unset, unset, unset, true}},
        {"server-public-key-path", "k.pem", taken, {unset, false, unset, unset, unset, true}},
        {"server-public-key-path", nullptr, taken, none},
        // The login gate is the first method; restricted-auth narrows what follows it.
        {"default-auth", "client_ed25519", refused, {}},
        {"restricted-auth", "client_ed25519", taken, none},
        {"restricted-auth", long_list.c_str(), refused, {}},
        // Numbers: digits only, in range.
        {"port", "3306", taken, none},
        {"port", "65535", taken, none},
        {"port", "65536", refused, {}},
        {"port", "3306x", refused, {}},
        {"port", nullptr, refused, {}},
        {"connect-timeout", "0", taken, none},
        {"connect-timeout", "-1", refused, {}},
        {"connect-timeout", "4294967296", refused, {}},
        {"timeout", "5", taken, none},
        {"max-allowed-packet", "16M", taken, none},
        {"max-allowed-packet", "1g", taken, none},
        {"max-allowed-packet", "2G", refused, {}},
        {"max-allowed-packet", "1000", refused, {}},
        {"max-allowed-packet", "16MB", refused, {}},
        {"net-buffer-length", "16K", taken, none},
        {"zstd-compression-level", "22", taken, none},
        {"zstd-compression-level", "0", refused, {}},
        {"protocol", "TCP", taken, none},
        {"protocol", "socket", taken, none},
        {"protocol", "5", refused, {}},
        {"protocol", "udp", refused, {}},
        // Texts, and what is never taken.
        {"password", "secret", taken, none},
        {"user", nullptr, taken, none},
        {"init-command", "set @a=1", taken, none},
        {"init-command", nullptr, refused, {}},
        {"connection", "host=x;ssl=0", refused, {}},
        {"shared-memory-base-name", "m", refused, {}},
        // Names neither sqlcon nor the library knows.
        {"ssl-mode", "REQUIRED", unknown, none},
        {"auto-rehash", nullptr, unknown, none},
        {"SSL", nullptr, unknown, none},
        {"ssl-verify-server", nullptr, unknown, none},
    };
    // This one store serves the whole table and is not emptied between rows, whereas the settings
    // and the reason start afresh for each row.
    store_fixture fixture;
    for (const apply_case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + shown(c.value));
        security_settings settings{};
        const char* reason = nullptr;
        EXPECT_EQ(apply_option(&settings, fixture.store, c.key, c.value, &reason), c.verdict);
        // A reason comes with a refusal and with nothing else; an unknown option leaves it null.
        EXPECT_EQ(reason != nullptr, c.verdict == option_verdict::refused);
        // After a refusal the settings are not compared, so the {} in the refused rows states
        // nothing about them.
        if (c.verdict == option_verdict::refused) continue;
        EXPECT_EQ(settings.ssl, c.after.ssl);
        EXPECT_EQ(settings.tls_options, c.after.tls_options);
        EXPECT_EQ(settings.verify_server_cert, c.after.verify_server_cert);
        EXPECT_EQ(settings.cleartext_plugin, c.after.cleartext_plugin);
        EXPECT_EQ(settings.local_infile, c.after.local_infile);
        EXPECT_EQ(settings.server_public_key, c.after.server_public_key);
    }
}

TEST(ApplyOption, RestrictedAuthIsKeptForTheLoginGate) {
    security_settings settings{};
    const char* reason = nullptr;
    store_fixture fixture;
    EXPECT_EQ(apply_option(&settings, fixture.store, "restricted-auth",
                           "client_ed25519,mysql_native_password", &reason),
              option_verdict::taken);
    EXPECT_STREQ(settings.restricted_auth, "client_ed25519,mysql_native_password");
    // Kept by sqlcon alone: the gate sets the library's list itself.
    EXPECT_EQ(fixture.store->count, 0u);
}

TEST(TlsPolicy, EveryTlsSettingButSslZeroRequiresTls) {
    struct policy_case {
        const char* name;
        security_settings settings;
        bool required;
        bool wanted;
    };
    // ssl=0 does not cancel the other settings: together with ssl-ca or ssl-verify-server-cert=1,
    // TLS is still required. On its own it gives the one row in which TLS is not even wanted.
    // Switching verification off, or pinning a key, requires nothing and leaves TLS wanted.
    const policy_case cases[] = {
        {"nothing", {}, false, true},
        {"ssl", {on, false, unset, unset, unset, false}, true, true},
        {"ssl=0", {off, false, unset, unset, unset, false}, false, false},
        {"ssl-ca", {unset, true, unset, unset, unset, false}, true, true},
        {"ssl=0 and ssl-ca", {off, true, unset, unset, unset, false}, true, true},
        {"ssl-verify-server-cert", {unset, false, on, unset, unset, false}, true, true},
        {"ssl=0 and ssl-verify-server-cert", {off, false, on, unset, unset, false}, true, true},
        {"ssl-verify-server-cert=0", {unset, false, off, unset, unset, false}, false, true},
        {"local-infile and clear text", {unset, false, unset, on, on, false}, false, true},
        {"a pinned key alone", {unset, false, unset, unset, unset, true}, false, true},
    };
    for (const policy_case& c : cases) {
        EXPECT_EQ(tls_required(&c.settings), c.required) << c.name;
        EXPECT_EQ(tls_wanted(&c.settings), c.wanted) << c.name;
    }
}

// A fresh handle, set up with the options given as key and value in turn.
class AppliedOptions : public testing::Test {
  protected:
    // mysql_init fills the caller's own MYSQL here, so mysql_close in TearDown releases what the
    // handle holds but not the handle itself.
    void SetUp() override { ASSERT_NE(mysql_init(&handle), nullptr); }
    void TearDown() override {
        // The library never frees this one itself.
        mysql_optionsv(&handle, MYSQL_SERVER_PUBLIC_KEY, nullptr);
        mysql_close(&handle);
    }
    // Works in the two steps of the real path: apply_option checks and records each pair in the
    // store, then apply_option_store hands the records to the handle in one go. A failed ASSERT
    // leaves this helper only; the calling test goes on.
    void apply(std::initializer_list<std::pair<const char*, const char*>> options) {
        security_settings settings{};
        for (const auto& [key, value] : options) {
            const char* reason = nullptr;
            ASSERT_EQ(apply_option(&settings, fixture.store, key, value, &reason),
                      option_verdict::taken)
                << key;
        }
        // Null stands for success here.
        ASSERT_EQ(apply_option_store(&handle, fixture.store), nullptr);
    }
    std::string text_option(mysql_option option) {
        char* value = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_EQ(mysql_get_optionv(&handle, option, &value), 0);
        return value == nullptr ? "(none)" : value;
    }

    MYSQL handle;
    store_fixture fixture;
};

TEST_F(AppliedOptions, TheLastValueOfAnOptionWinsUnderAnyOfItsNames) {
    // Three values for the CA arrive under two names; /third.pem has to win although it comes
    // under the first name again. That fails if each name is kept as an option of its own. The
    // other pairs check that aliases such as servername, passwd and db reach the right field.
    apply({{"ssl-ca", "/first.pem"},
           {"tls-ca", "/second.pem"},
           {"ssl-ca", "/third.pem"},
           {"tls-crlpath", "/crls"},
           {"tls-version", "TLSv1.3"},
           {"server-public-key-path", "/key.pem"},
           {"user", "file-user"},
           {"servername", "db.example"},
           {"port", "3307"},
           {"passwd", "from-file"},
           {"db", "reports"}});
    EXPECT_EQ(text_option(MYSQL_OPT_SSL_CA), "/third.pem");
    EXPECT_EQ(text_option(MYSQL_OPT_SSL_CRLPATH), "/crls");
    EXPECT_EQ(text_option(MARIADB_OPT_TLS_VERSION), "TLSv1.3");
    EXPECT_EQ(text_option(MYSQL_SERVER_PUBLIC_KEY), "/key.pem");
    // These five are read straight from the handle's options struct.
    EXPECT_STREQ(handle.options.user, "file-user");
    EXPECT_STREQ(handle.options.host, "db.example");
    EXPECT_STREQ(handle.options.password, "from-file");
    EXPECT_STREQ(handle.options.db, "reports");
    EXPECT_EQ(handle.options.port, 3307u);
}

TEST_F(AppliedOptions, SwitchesAndNumbersReachTheHandleAsRead) {
    // local-infile is switched on and then off again through its disable- name, so the later line
    // has to win across the two names.
    apply({{"tls-verify-peer", "ON"},
           {"tls-enforce", "yes"},
           {"connect-timeout", "7"},
           {"max-allowed-packet", "16M"},
           {"protocol", "TCP"},
           {"zstd-compression-level", "9"},
           {"local-infile", "1"},
           {"disable-local-infile", nullptr},
           {"compress", "0"},
           {"return-found-rows", nullptr},
           {"reconnect", "true"}});
    // mysql_get_optionv writes through an untyped pointer, so each variable needs the exact type
    // of its option: my_bool for switches, unsigned int for the timeout and the protocol, unsigned
    // long for the packet size, unsigned char for the level. A wrong type compiles and damages the
    // memory beside it.
    my_bool flag = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_SSL_ENFORCE, &flag), 0);
    EXPECT_EQ(flag, 1);
    unsigned int number = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_CONNECT_TIMEOUT, &number), 0);
    EXPECT_EQ(number, 7u);
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_PROTOCOL, &number), 0);
    EXPECT_EQ(number, static_cast<unsigned int>(MYSQL_PROTOCOL_TCP));
    unsigned long packet = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_MAX_ALLOWED_PACKET, &packet), 0);
    // 16M is 16 * 1048576 = 16777216 bytes.
    EXPECT_EQ(packet, 16ul << 20);
    unsigned char level = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_ZSTD_COMPRESSION_LEVEL, &level), 0);
    EXPECT_EQ(level, 9);
    // The library can only switch compression on: off leaves it off.
    EXPECT_EQ(handle.options.compress, 0);
    // Clear because disable-local-infile came last; the 1 given before it would have set the flag.
    EXPECT_EQ(handle.options.client_flag & CLIENT_LOCAL_FILES, 0u);
    EXPECT_NE(handle.options.client_flag & CLIENT_FOUND_ROWS, 0u);
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_RECONNECT, &flag), 0);
    EXPECT_EQ(flag, 1);
}

TEST_F(AppliedOptions, EveryInitCommandRunsInOrder) {
    // Unlike other options, init-command adds up instead of replacing the earlier value. The user
    // option in between shows that the two need not be neighbours in the store.
    apply({{"init-command", "set @a=1"}, {"user", "u"}, {"init-command", "set @b=2"}});
    char** commands = nullptr;
    unsigned int count = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_INIT_COMMAND, &commands, &count), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(commands[0], "set @a=1");
    EXPECT_STREQ(commands[1], "set @b=2");
}

TEST(OptionStore, AFullStoreRefusesTheOptionThatDoesNotFit) {
    store_fixture fixture;
    security_settings settings{};
    const char* reason = nullptr;
    const std::string command(4000, 'x');
    size_t taken = 0;
    // Nothing empties the store, so the loop ends once a command no longer fits.
    while (apply_option(&settings, fixture.store, "init-command", command.c_str(), &reason) ==
           option_verdict::taken)
        ++taken;
    // Each command takes 4001 bytes with its terminator, and the count is the number of whole ones
    // that fit. This holds as long as the text space runs out before the entries do.
    EXPECT_EQ(taken, option_store_text / (command.size() + 1));
    EXPECT_NE(reason, nullptr);
}

// A folder of option files of the test's own.
class OptionFiles : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this has to be an array and not a pointer
        // to a literal. The folder lies under /tmp, which others may write to; its files are still
        // read because /tmp is sticky.
        char pattern[] = "/tmp/sqlcon-options-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The chmod comes first because rm cannot empty a folder that its owner may not enter or
        // write to.
        std::string command = "chmod -R u+rwx '" + dir + "' && rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        // The unnamed stream is closed at the end of the statement, so the file is complete before
        // the path is returned. An existing file is replaced but keeps its mode. New files get
        // their mode from the umask; one that leaves them writable by others would have them
        // ignored.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Starts from nothing on each call, so the settings and the store show the latest file alone.
    // Setting count and text_used to 0 is enough to empty the store.
    bool read(const std::string& name) {
        problem[0] = '\0';
        settings = security_settings{};
        fixture.store->count = 0;
        fixture.store->text_used = 0;
        return read_option_file(&settings, fixture.store, (dir + "/" + name).c_str(), problem,
                                sizeof problem);
    }
    // The text value recorded last for `option` when the store is applied.
    std::string applied(mysql_option option) {
        MYSQL handle;
        mysql_init(&handle);
        EXPECT_EQ(apply_option_store(&handle, fixture.store), nullptr);
        char* value = nullptr;
        mysql_get_optionv(&handle, option, &value);
        // The value belongs to the handle, so it is copied before mysql_close releases it.
        std::string result = value == nullptr ? "(none)" : value;
        mysql_close(&handle);
        return result;
    }

    std::string dir;
    security_settings settings{};
    store_fixture fixture;
    char problem[1024];
};

TEST_F(OptionFiles, OnlyTheReadGroupsCountAndTheLastValueWins) {
    // Verification goes on in [client] and off in [client-mariadb ], whose trailing blank is
    // dropped. local-infile goes on in [client] and off in [mysql]. ssl stands only under [mysqld]
    // and [ client], neither of which is read, so it stays unset.
    write("my.cnf", "[mysqld]\nssl\nlocal-infile\n"
                    "[client]\nssl-verify-server-cert=1\nlocal-infile\n"
                    "[mysqldump]\nenable-cleartext-plugin\n"
                    "[mysql]\nlocal-infile=0\n"
                    "[client-server]\nenable-cleartext-plugin=1\n"
                    "[client-mariadb ]\nssl-verify-server-cert=0\n"
                    "[ client]\nssl\n");
    ASSERT_TRUE(read("my.cnf")) << problem;
    EXPECT_EQ(settings.ssl, unset);
    EXPECT_EQ(settings.verify_server_cert, off);
    EXPECT_EQ(settings.local_infile, off);
    EXPECT_EQ(settings.cleartext_plugin, on);
}

TEST_F(OptionFiles, AFileTheLibraryWouldStopReadingEndsTheRun) {
    struct stop_case {
        const char* text;
        const char* problem; // after "<file> line "
    };
    const stop_case cases[] = {
        {"# a comment is fine\nssl-ca=/ca.pem\n[client]\n",
         "2: ssl-ca: an option before any group header"},
        {"[client]\nlocal-infile\n[client\nssl\n", "3: a group header without its ']'"},
        {"[client]\n\nssl-verify-server-cert = 256\n", "3: ssl-verify-server-cert=256: write 1 "
                                                       "or 0, on or off, true or false, yes or no"},
        {"[mysql]\nport=70000\n", "2: port=70000: write a port number from 0 to 65535"},
        {"[mysql]\npassword=x\ninit-command\n", "3: init-command: give the statement to run"},
        // A value that is not a switch or a number is never shown: it may be a secret.
        {"[client]\nconnection=user=u;password=secret\n",
         "2: connection: write each setting of a connection string on a line of its own"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        write("my.cnf", c.text);
        EXPECT_FALSE(read("my.cnf"));
        // The whole message is compared, so a change of its wording in the reader has to be made
        // here as well.
        EXPECT_EQ(std::string(problem), dir + "/my.cnf line " + c.problem);
    }
}

TEST_F(OptionFiles, AnUnknownOptionIsIgnoredWithOneWarning) {
    // skip-networking gets no warning, as its group is not read. The ssl after the unknown name
    // shows that reading goes on.
    write("my.cnf", "[mysqld]\nskip-networking\n[client]\nauto-rehash\nssl\n");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(read("my.cnf")) << problem;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sqlcon: " + dir + "/my.cnf line 4: unknown option 'auto-rehash', ignored\n");
    EXPECT_EQ(settings.ssl, on);
}

TEST_F(OptionFiles, IncludesAreFollowedAndAFolderGivesItsCnfFilesInNameOrder) {
    ASSERT_EQ(mkdir((dir + "/conf.d").c_str(), 0700), 0);
    // b.cnf is written before a.cnf, so that taking the files in order of creation would leave
    // /a.pem as the last value.
    write("conf.d/b.cnf", "[client]\nssl-ca=/b.pem\n");
    write("conf.d/a.cnf", "[client]\nssl-ca=/a.pem\nlocal-infile\n");
    // This name and my.cnf.bak do not end in .cnf. Both sort after b.cnf, so reading either one
    // would replace /b.pem and show in the last check.
    write("conf.d/c.conf", "[client]\nssl-ca=/c.pem\n");
    write("conf.d/my.cnf.bak", "[client]\nssl-ca=/bak.pem\n");
    // A folder whose name ends in .cnf is passed over and does not end the run.
    ASSERT_EQ(mkdir((dir + "/conf.d/z.cnf").c_str(), 0700), 0);
    write("extra.cnf", "[mysql]\nenable-cleartext-plugin\n");
    // An include in a group that is not read is followed all the same, and the
    // group goes on after it.
    write("main.cnf", "[mysqldump]\n!include " + dir + "/extra.cnf\nssl\n[client]\n!includedir " +
                          dir + "/conf.d/\n!include " + dir + "/missing.cnf\n!includedir " + dir +
                          "/missing.d\n");
    // main.cnf also names a file and a folder that do not exist; neither is an error.
    ASSERT_TRUE(read("main.cnf")) << problem;
    EXPECT_EQ(settings.cleartext_plugin, on);
    // The ssl after the first include still belongs to [mysqldump]. Had the [mysql] group of
    // extra.cnf carried over into main.cnf, ssl would be on.
    EXPECT_EQ(settings.ssl, unset);
    EXPECT_TRUE(settings.tls_options);
    EXPECT_EQ(settings.local_infile, on);
    EXPECT_EQ(applied(MYSQL_OPT_SSL_CA), "/b.pem");
}

TEST_F(OptionFiles, ALoopOfIncludesEndsTheRunNamingTheFile) {
    const std::string self = dir + "/self.cnf";
    write("self.cnf", "[client]\nlocal-infile\n!include " + self + "\n");
    EXPECT_FALSE(read("self.cnf"));
    // The message gives the place of the include first and then the file it leads to.
    EXPECT_EQ(std::string(problem),
              self + " line 3: !include " + self + ": the file is included from within itself");

    // Through a folder that holds the file that includes it.
    ASSERT_EQ(mkdir((dir + "/d").c_str(), 0700), 0);
    write("d/a.cnf", "[client]\n!includedir " + dir + "/d\n");
    EXPECT_FALSE(read("d/a.cnf"));
    // For a folder the message names the file found in it, not the folder that was written in the
    // line.
    EXPECT_EQ(std::string(problem), dir + "/d/a.cnf line 2: !includedir " + dir +
                                        "/d/a.cnf: the file is included from within itself");

    // The same file twice, one after the other, is no loop.
    write("twice.cnf", "[client]\n!include " + dir + "/leaf.cnf\n!include " + dir + "/leaf.cnf\n");
    // It is enough that leaf.cnf exists by the time twice.cnf is read. What counts as a loop is a
    // file that is still being read, not one that was read before.
    write("leaf.cnf", "[client]\nssl\n");
    EXPECT_TRUE(read("twice.cnf")) << problem;
}

TEST_F(OptionFiles, IncludesNestSixteenLevelsAndNoDeeper) {
    // level0.cnf includes level1.cnf, and so on; the last one sets ssl.
    auto chain = [&](int levels) {
        // chain(16) writes 17 files: level0.cnf to level15.cnf each include the next one, and
        // level16.cnf sets ssl.
        for (int i = 0; i < levels; ++i)
            write("level" + std::to_string(i) + ".cnf",
                  "[client]\n!include " + dir + "/level" + std::to_string(i + 1) + ".cnf\n");
        write("level" + std::to_string(levels) + ".cnf", "[client]\nssl\n");
    };
    chain(16);
    ASSERT_TRUE(read("level0.cnf")) << problem;
    EXPECT_EQ(settings.ssl, on);
    // Writes the same names again, but level16.cnf now includes level17.cnf. That is the
    // seventeenth include, so the error is reported in level16.cnf.
    chain(17);
    EXPECT_FALSE(read("level0.cnf"));
    EXPECT_EQ(std::string(problem), dir + "/level16.cnf line 2: !include " + dir +
                                        "/level17.cnf: includes nest deeper than 16 levels");
}

TEST_F(OptionFiles, ALineLongerThanOneReadGoesOnAsALineOfItsOwn) {
    // 4094 bytes of a line are read at a time.
    const std::string head = "ssl-cipher=";
    write("long.cnf", "[client]\n" + head + std::string(4094 - head.size(), 'a') +
                          "local-infile\n" + head + std::string(4093 - head.size(), 'a') + "ssl\n");
    ASSERT_TRUE(read("long.cnf")) << problem;
    EXPECT_EQ(settings.local_infile, on);
    EXPECT_EQ(settings.ssl, unset);
}

TEST_F(OptionFiles, AFileOthersMayChangeIsIgnoredWithAWarning) {
    const std::string path = write("open.cnf", "[client]\nssl\n");
    // Set explicitly because a usual umask would have removed the write permission for others.
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    testing::internal::CaptureStderr();
    // Ignoring the file is no failure: the call returns true and leaves the settings untouched.
    ASSERT_TRUE(read("open.cnf")) << problem;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "sqlcon: " + path + ": others may change this file or a folder above it; ignored\n");
    EXPECT_EQ(settings.ssl, unset);

    // The same through a folder above it, and through a link to it.
    ASSERT_EQ(mkdir((dir + "/open").c_str(), 0700), 0);
    // The file inside may be closed to others, but whoever can write to its folder can put another
    // file in its place.
    ASSERT_EQ(chmod((dir + "/open").c_str(), 0777), 0);
    const std::string inner = write("open/my.cnf", "[client]\nssl\n");
    EXPECT_TRUE(others_may_write(inner.c_str()));
    ASSERT_EQ(symlink(inner.c_str(), (dir + "/link.cnf").c_str()), 0);
    // The link itself lies in a closed folder, so the answer has to come from the file it points
    // to and the folders above that.
    EXPECT_TRUE(others_may_write((dir + "/link.cnf").c_str()));

    // A sticky folder (as /tmp) lets no one rename what is not theirs.
    ASSERT_EQ(chmod((dir + "/open").c_str(), 01777), 0);
    EXPECT_FALSE(others_may_write(inner.c_str()));
    const std::string closed = write("closed.cnf", "[client]\nssl\n");
    // Write permission for the group is accepted; 0664 differs from the 0666 above only in the bit
    // for others.
    ASSERT_EQ(chmod(closed.c_str(), 0664), 0);
    EXPECT_FALSE(others_may_write(closed.c_str()));
}

TEST_F(OptionFiles, TheFolderFromTheEnvironmentAndTheHomeFileAreRead) {
    ASSERT_EQ(mkdir((dir + "/mariadb").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/mysql").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir + "/home").c_str(), 0700), 0);
    write("mariadb/my.cnf", "[client]\nlocal-infile=1\n");
    write("mysql/my.cnf", "[client]\nenable-cleartext-plugin\n");
    write("home/.my.cnf", "[mysql]\nlocal-infile=0\nssl-verify-server-cert\n");
    const char* saved_home = getenv("HOME");
    // Copied at once, because the setenv calls that follow may invalidate the pointer from getenv.
    std::string home = saved_home != nullptr ? saved_home : "";
    // Points the reader at a home folder of the test's own, so that the option file of whoever
    // runs the tests has no influence.
    setenv("HOME", (dir + "/home").c_str(), 1);
    setenv("MYSQL_HOME", (dir + "/mysql").c_str(), 1);

    // No store is passed in: what is read is kept by the reader itself until apply_option_files
    // hands it to a handle. MARIADB_HOME has to be unset at this point, or mysql/my.cnf would not
    // be read.
    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    EXPECT_EQ(settings.cleartext_plugin, on);
    EXPECT_EQ(settings.verify_server_cert, on);
    EXPECT_EQ(settings.local_infile, off);

    // MARIADB_HOME, when set, is read instead of MYSQL_HOME; ~/.my.cnf comes last.
    setenv("MARIADB_HOME", (dir + "/mariadb").c_str(), 1);
    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    // The same settings object held on after the first call, so this also shows that each call
    // starts afresh.
    EXPECT_EQ(settings.cleartext_plugin, unset);
    // mariadb/my.cnf sets 1, but the home file is read after it and sets 0.
    EXPECT_EQ(settings.local_infile, off);
    // Without local-infile in the home file, the 1 from mariadb/my.cnf is what remains.
    write("home/.my.cnf", "[mysql]\nuser=from-home\n");
    ASSERT_TRUE(read_option_files(&settings, problem, sizeof problem)) << problem;
    EXPECT_EQ(settings.local_infile, on);
    // What was read is what a handle gets.
    MYSQL handle;
    ASSERT_NE(mysql_init(&handle), nullptr);
    // The user comes from the latest of the three reads, the only one whose home file sets it.
    EXPECT_EQ(apply_option_files(&handle), nullptr);
    EXPECT_STREQ(handle.options.user, "from-home");
    mysql_close(&handle);

    // The environment belongs to the whole process, so later tests would otherwise see these
    // folders, which TearDown deletes.
    unsetenv("MARIADB_HOME");
    unsetenv("MYSQL_HOME");
    setenv("HOME", home.c_str(), 1);
}

} // namespace
