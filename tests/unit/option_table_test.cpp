// The table of options: every option checked and recorded, the tools'
// prefixes, unknown TLS names refused, the TLS policy settled once every file
// is read, and what is recorded handed to a handle.
#include <gtest/gtest.h>

#include <mysql.h>

#include <string>
#include <utility>
#include <vector>

#include "client/option_table.h"

namespace {

// Options are given to apply_option as key and value. It answers with a verdict, records security
// choices in a security_settings and keeps what the library must be told in an option_store. One
// group of tests checks single options this way, a second applies several in turn and then calls
// settle_tls_policy, which needs them all first. A third passes the store to apply_option_store
// and reads the result back from a MYSQL handle; no connection is opened. The last fills a store
// until it refuses.
std::string shown(const char* text) {
    return text == nullptr ? "(none)" : "'" + std::string(text) + "'";
}

constexpr option_flag unset = option_flag::unset, off = option_flag::off, on = option_flag::on;

// A store of the test's own: too big for the stack of every test.
struct store_fixture {
    // The braces value-initialise the store, so its count starts at 0; the restricted-auth test
    // relies on that when it expects 0 afterwards.
    option_store* store = new option_store{};
    // The fixture owns the store. Pass fixture.store on and do not copy the fixture, since a copy
    // would delete the same pointer again.
    ~store_fixture() { delete store; }
};

// A null value is an option written without one, and "" is one written with nothing after the
// sign. The two differ: "ssl" with null turns the switch on, while "ssl" with "" is refused.
struct apply_case {
    const char* key;
    const char* value;
    option_verdict verdict;
    // Rows fill this by position: ssl, tls_options, verify_server_cert, cleartext_plugin,
    // local_infile, server_public_key. So {unset, false, on, unset, unset, false} expects only the
    // server certificate check to be on. Members left out keep their defaults, and a new member
    // placed among these six would shift the meaning of the rows.
    security_settings after; // starting from none
};

// Each row starts from fresh settings, so no row sees what another recorded there. The verdict and
// the presence of a reason are checked for every row, the recorded settings only when the option
// was not refused.
TEST(ApplyOption, EveryOptionIsTakenAsWrittenOrRefused) {
    // Refused must come with a reason; the other three must not. Unknown is a name left to the
    // caller to judge, as with "auto-rehash", and the prefix loose- turns that same name into
    // ignored.
    constexpr option_verdict taken = option_verdict::taken, refused = option_verdict::refused,
                             unknown = option_verdict::unknown, ignored = option_verdict::ignored;
    const security_settings none{};
    const security_settings tls{unset, true, unset, unset, unset, false};
    // A CA counts as a TLS option and is also recorded as a CA, because settling later needs to
    // tell it from a mere key: VERIFY_CA with only ssl-key is refused.
    security_settings ca = tls;
    ca.ca_given = true;
    // The table holds only the pointer from c_str(), so this string must live, unchanged, until
    // the loop is done.
    const std::string long_list(256, 'a'); // a list of methods past its buffer
    // Only ssl_mode is expected to change. Even REQUIRED leaves ssl and tls_options untouched at
    // this stage; its effect on the policy is worked out later by settle_tls_policy.
    auto mode = [](tls_mode value) {
        security_settings settings{};
        settings.ssl_mode = value;
        return settings;
    };
    // Zero is also the starting value, so "write-timeout" with "0" gives the same settings as no
    // timeout option at all; the verdict is what tells that row from a refused one.
    auto timeouts = [](unsigned int read, unsigned int write) {
        security_settings settings{};
        settings.read_timeout = read;
        settings.write_timeout = write;
        return settings;
    };
    // Many rows sit on a boundary. "256" would become 0, hence off, if cut to one byte, so it must
    // be refused. 4294967295 is the largest 32-bit number and is taken, 4294967296 is not.
    // "disable-local-infile" with "0" is a double negative and gives on. Dashes and underscores
    // are alike in a key, as in "ssl_mode", but not in a value: "VERIFY-CA" is refused. The prefix
    // loose- excuses "auto-rehash" but not "ssl-frobnicate", since an unknown TLS name must stop
    // the run even then.
    const apply_case cases[] = {
        // Switches: bare, or one of the words in any case; nothing else.
        {"ssl", nullptr, taken, {on, false, unset, unset, unset, false}},
        {"ssl", "1", taken, {on, false, unset, unset, unset, false}},
        {"ssl", "0", taken, {off, false, unset, unset, unset, false}},
        {"ssl", "ON", taken, {on, false, unset, unset, unset, false}},
        {"ssl", "Off", taken, {off, false, unset, unset, unset, false}},
        {"ssl-enforce", "TRUE", taken, {on, false, unset, unset, unset, false}},
        {"tls_enforce", "1", taken, {on, false, unset, unset, unset, false}},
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
        {"ssl", "", refused, {}},
        {"ssl", "00", refused, {}},
        {"local-infile", "enabled", refused, {}},
        {"compress", "y", refused, {}},
        // The tools' prefixes: skip-, disable- and enable- before a switch, loose- before any.
        {"skip-ssl", nullptr, taken, {off, false, unset, unset, unset, false}},
        {"skip_ssl", nullptr, taken, {off, false, unset, unset, unset, false}},
        {"disable-ssl", nullptr, taken, {off, false, unset, unset, unset, false}},
        {"enable-ssl", nullptr, taken, {on, false, unset, unset, unset, false}},
        {"skip-ssl-verify-server-cert", nullptr, taken, {unset, false, off, unset, unset, false}},
        {"enable-local-infile", nullptr, taken, {unset, false, unset, unset, on, false}},
        {"skip-local-infile", nullptr, taken, {unset, false, unset, unset, off, false}},
        {"loose-skip-ssl", nullptr, taken, {off, false, unset, unset, unset, false}},
        {"loose-ssl-ca", "/ca.pem", taken, ca},
        {"skip-ssl", "1", refused, {}},
        {"loose-auto-rehash", nullptr, ignored, none},
        // ssl-mode, MySQL's spelling of the policy, in any case.
        {"ssl-mode", "DISABLED", taken, mode(tls_mode::disabled)},
        {"ssl-mode", "preferred", taken, mode(tls_mode::preferred)},
        {"ssl_mode", "Required", taken, mode(tls_mode::required)},
        {"ssl-mode", "VERIFY_CA", taken, mode(tls_mode::verify_ca)},
        {"ssl-mode", "verify_identity", taken, mode(tls_mode::verify_identity)},
        {"loose-ssl-mode", "REQUIRED", taken, mode(tls_mode::required)},
        {"ssl-mode", "VERIFY-CA", refused, {}},
        {"ssl-mode", "", refused, {}},
        {"ssl-mode", nullptr, refused, {}},
        // Every TLS name requires TLS, whatever its value; a CA is recorded as one.
        {"ssl-ca", "/etc/ca.pem", taken, ca},
        {"tls-ca", "", taken, ca},
        {"ssl-capath", nullptr, taken, ca},
        {"tls-capath", "/etc/certs", taken, ca},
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
        // A TLS setting sqlcon does not know is refused, never ignored.
        {"ssl-verify-server", nullptr, refused, {}},
        {"SSL-CA", "/ca.pem", refused, {}},
        {"tls-mode", "REQUIRED", refused, {}},
        {"ssl-ca ", "/ca.pem", refused, {}},
        {"loose-ssl-frobnicate", nullptr, refused, {}},
        {"skip-ssl-ca", nullptr, refused, {}},
        {"maximum-ssl-cipher", "x", refused, {}},
        // The start of a known name, which the tools take for the whole name.
        {"restricted", "client_ed25519", refused, {}},
        {"disable-local", nullptr, refused, {}},
        {"pass", "secret", refused, {}},
        {"p", "x", refused, {}},
        // A pinned key of the server; an empty name pins none.
        {"server-public-key", "/etc/key.pem", taken, {unset, false, unset, unset, unset, true}},
        {"server-public-key-path", "k.pem", taken, {unset, false, unset, unset, unset, true}},
        {"server-public-key-path", "", taken, none},
        // The login gate is the first method; restricted-auth narrows what follows it.
        {"default-auth", "client_ed25519", refused, {}},
        {"restricted-auth", "client_ed25519", taken, none},
        {"restricted-auth", "", refused, {}},
        {"restricted-auth", nullptr, refused, {}},
        {"restricted-auth", long_list.c_str(), refused, {}},
        // Numbers: digits only, in range.
        {"port", "3306", taken, none},
        {"port", "65535", taken, none},
        {"port", "65536", refused, {}},
        {"port", "3306x", refused, {}},
        {"port", "", refused, {}},
        {"port", nullptr, refused, {}},
        {"connect-timeout", "0", taken, none},
        {"connect-timeout", "-1", refused, {}},
        {"connect-timeout", "4294967296", refused, {}},
        {"timeout", "5", taken, none},
        {"read-timeout", "30", taken, timeouts(30, 0)},
        {"read_timeout", "4294967295", taken, timeouts(4294967295u, 0)},
        {"write-timeout", "0", taken, timeouts(0, 0)},
        {"write-timeout", "12", taken, timeouts(0, 12)},
        {"read-timeout", "4294967296", refused, {}},
        {"write-timeout", "1s", refused, {}},
        {"write-timeout", nullptr, refused, {}},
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
        // Texts, empty ones too, and what is never taken.
        {"password", "secret", taken, none},
        {"user", nullptr, taken, none},
        {"user", "", taken, none},
        {"init-command", "set @a=1", taken, none},
        {"init-command", nullptr, refused, {}},
        {"init-command", "", refused, {}},
        {"connection", "host=x;ssl=0", refused, {}},
#ifdef _WIN32
        {"shared-memory-base-name", "m", taken, none},
#else
        {"shared-memory-base-name", "m", refused, {}}, // shared memory is Windows' alone
#endif
        // Names neither sqlcon nor the library knows.
        {"auto-rehash", nullptr, unknown, none},
        {"no-auto-rehash", nullptr, unknown, none},
        {"skip-host", nullptr, unknown, none},
        {"user name", "x", unknown, none},
    };
    // One store serves the whole table, so the texts of taken rows may add up in it. It must have
    // room for them all: a full store refuses an option that is otherwise good, which would change
    // a row's verdict.
    store_fixture fixture;
    for (const apply_case& c : cases) {
        // All rows share the checks below, so the trace is what names the failing one, for example
        // ssl='0' or ssl=(none). The quotes keep an empty value apart from a missing one.
        SCOPED_TRACE(std::string(c.key) + "=" + shown(c.value));
        security_settings settings{};
        // Reset for every row; a reason left from an earlier refusal would otherwise make the
        // check below fail for a row that was taken.
        const char* reason = nullptr;
        EXPECT_EQ(apply_option(&settings, fixture.store, c.key, c.value, &reason), c.verdict);
        EXPECT_EQ(reason != nullptr, c.verdict == option_verdict::refused);
        // What a refused option leaves in the settings is not compared, so the empty braces in
        // those rows promise nothing. Unknown and ignored rows do go on, which proves that they
        // record nothing.
        if (c.verdict == option_verdict::refused) continue;
        EXPECT_EQ(settings.ssl, c.after.ssl);
        EXPECT_EQ(settings.tls_options, c.after.tls_options);
        EXPECT_EQ(settings.verify_server_cert, c.after.verify_server_cert);
        EXPECT_EQ(settings.cleartext_plugin, c.after.cleartext_plugin);
        EXPECT_EQ(settings.local_infile, c.after.local_infile);
        EXPECT_EQ(settings.server_public_key, c.after.server_public_key);
        EXPECT_EQ(settings.ssl_mode, c.after.ssl_mode);
        EXPECT_EQ(settings.ca_given, c.after.ca_given);
        EXPECT_EQ(settings.read_timeout, c.after.read_timeout);
        EXPECT_EQ(settings.write_timeout, c.after.write_timeout);
    }
}

// The table above sees only the verdict for this option, as restricted_auth is not among the
// members it compares. Here the list itself must arrive in the settings word for word, in the
// order written.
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

// The answer depends on the key alone, so it can be asked before the value is looked at.
TEST(ApplyOption, OnlySwitchesAndNumbersShowTheirValue) {
    // The key is understood as apply_option understands it: underscores count as dashes, and
    // loose- before a switch does not hide that it is one.
    for (const char* key : {"ssl", "ssl_mode", "port", "loose-local-infile", "read-timeout"})
        EXPECT_TRUE(option_value_may_be_shown(key)) << key;
    // "connection" and "pass" are names apply_option refuses, yet the answer must still be no: a
    // message about the refusal could otherwise print the password that was given with them.
    for (const char* key : {"password", "init-command", "connection", "ssl-ca", "user", "pass"})
        EXPECT_FALSE(option_value_may_be_shown(key)) << key;
}

// The settings after the options in turn, and after settling the policy.
struct policy_case {
    // Shown by PrintTo when a case fails; nothing is looked up by it.
    const char* name;
    // Applied in this order, which matters where one option is given twice: REQUIRED and then
    // DISABLED ends without TLS.
    std::vector<std::pair<const char*, const char*>> options;
    // Required means the run may not go on without TLS; wanted alone, as with PREFERRED, does not
    // insist on it. In the rows below whatever is required is also wanted, and only ssl=0 or
    // DISABLED, with nothing stronger beside it, makes both false.
    bool required;
    bool wanted;
    // The value after settling, which may differ from the one written: VERIFY_IDENTITY turns it on
    // even when ssl-verify-server-cert=0 came later.
    option_flag verify;
    // When this is true the test stops after seeing the problem, so required, wanted and verify in
    // that row are not checked.
    bool refused; // settling refuses the run
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// policy_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const policy_case& c, std::ostream* out) {
    *out << c.name;
}

class TlsPolicy : public testing::TestWithParam<policy_case> {};

// Take "DISABLED and ssl-ca": the first option records the mode, the second records a TLS option
// and a CA. Neither undoes the other while they are applied. Settling then weighs both, and TLS
// comes out as required.
TEST_P(TlsPolicy, TheStrongerSettingWins) {
    const policy_case& c = GetParam();
    security_settings settings{};
    store_fixture fixture;
    for (const auto& [key, value] : c.options) {
        const char* reason = nullptr;
        // An assertion and not an expectation: settling only part of the options would report a
        // second failure that says nothing about the policy.
        ASSERT_EQ(apply_option(&settings, fixture.store, key, value, &reason),
                  option_verdict::taken)
            << key;
    }
    // This has to wait until the loop is done, as a mode and its CA may come in either order. The
    // rows give ssl-ca before VERIFY_CA and tls-capath after it, and both must pass. A null result
    // means the settings can be used; otherwise it is the text of the problem.
    const char* problem = settle_tls_policy(&settings);
    EXPECT_EQ(problem != nullptr, c.refused) << (problem != nullptr ? problem : "");
    if (c.refused) return;
    EXPECT_EQ(tls_required(&settings), c.required);
    EXPECT_EQ(tls_wanted(&settings), c.wanted);
    EXPECT_EQ(settings.verify_server_cert, c.verify);
}

// The cases are numbered, not named, in the test list: their names hold spaces and equals signs,
// which GoogleTest does not accept in a test name. Note the pair for the certificate check:
// switched on, it makes TLS required; switched off, it leaves TLS wanted but not required.
INSTANTIATE_TEST_SUITE_P(
    Settings, TlsPolicy,
    testing::Values(
        policy_case{"nothing", {}, false, true, unset, false},
        policy_case{"ssl", {{"ssl", nullptr}}, true, true, unset, false},
        policy_case{"ssl=0", {{"ssl", "0"}}, false, false, unset, false},
        policy_case{"skip-ssl", {{"skip-ssl", nullptr}}, false, false, unset, false},
        policy_case{"ssl-ca", {{"ssl-ca", "/ca.pem"}}, true, true, unset, false},
        policy_case{
            "ssl=0 and ssl-ca", {{"ssl", "0"}, {"ssl-ca", "/ca.pem"}}, true, true, unset, false},
        policy_case{
            "ssl-verify-server-cert", {{"ssl-verify-server-cert", nullptr}}, true, true, on, false},
        policy_case{
            "ssl-verify-server-cert=0", {{"ssl-verify-server-cert", "0"}}, false, true, off, false},
        policy_case{"local-infile and clear text",
                    {{"local-infile", nullptr}, {"enable-cleartext-plugin", nullptr}},
                    false,
                    true,
                    unset,
                    false},
        policy_case{
            "a pinned key alone", {{"server-public-key", "/k.pem"}}, false, true, unset, false},
        // ssl-mode with the rest: the stronger wins, and the last ssl-mode counts.
        policy_case{"DISABLED", {{"ssl-mode", "DISABLED"}}, false, false, unset, false},
        policy_case{
            "DISABLED and ssl", {{"ssl-mode", "DISABLED"}, {"ssl", "1"}}, true, true, unset, false},
        policy_case{"DISABLED and ssl-ca",
                    {{"ssl-mode", "DISABLED"}, {"ssl-ca", "/ca.pem"}},
                    true,
                    true,
                    unset,
                    false},
        policy_case{"PREFERRED", {{"ssl-mode", "PREFERRED"}}, false, true, unset, false},
        policy_case{"PREFERRED after ssl=0",
                    {{"ssl", "0"}, {"ssl-mode", "PREFERRED"}},
                    false,
                    true,
                    unset,
                    false},
        policy_case{"REQUIRED", {{"ssl-mode", "REQUIRED"}}, true, true, unset, false},
        policy_case{"REQUIRED and skip-ssl",
                    {{"ssl-mode", "REQUIRED"}, {"skip-ssl", nullptr}},
                    true,
                    true,
                    unset,
                    false},
        policy_case{"VERIFY_CA with ssl-ca",
                    {{"ssl-ca", "/ca.pem"}, {"ssl-mode", "VERIFY_CA"}},
                    true,
                    true,
                    unset,
                    false},
        policy_case{"VERIFY_CA with tls-capath",
                    {{"ssl-mode", "VERIFY_CA"}, {"tls-capath", "/certs"}},
                    true,
                    true,
                    unset,
                    false},
        policy_case{"VERIFY_CA without a CA", {{"ssl-mode", "VERIFY_CA"}}, true, true, unset, true},
        policy_case{"VERIFY_CA with a key only",
                    {{"ssl-mode", "VERIFY_CA"}, {"ssl-key", "/k.pem"}},
                    true,
                    true,
                    unset,
                    true},
        policy_case{"VERIFY_IDENTITY",
                    {{"ssl-mode", "VERIFY_IDENTITY"}, {"ssl-ca", "/ca.pem"}},
                    true,
                    true,
                    on,
                    false},
        policy_case{"VERIFY_IDENTITY over ssl-verify-server-cert=0",
                    {{"ssl-mode", "VERIFY_IDENTITY"},
                     {"ssl-ca", "/ca.pem"},
                     {"ssl-verify-server-cert", "0"}},
                    true,
                    true,
                    on,
                    false},
        policy_case{"VERIFY_IDENTITY without a CA",
                    {{"ssl-mode", "VERIFY_IDENTITY"}},
                    true,
                    true,
                    on,
                    true},
        policy_case{"the last ssl-mode counts",
                    {{"ssl-mode", "REQUIRED"}, {"ssl-mode", "DISABLED"}},
                    false,
                    false,
                    unset,
                    false}));

// A fresh handle, set up with the options given as key and value in turn.
class AppliedOptions : public testing::Test {
  protected:
    // mysql_init sets up the member in place, so no handle is allocated. If it fails, the
    // assertion here keeps the test body from running.
    void SetUp() override { ASSERT_NE(mysql_init(&handle), nullptr); }
    void TearDown() override {
        // The library never frees this one itself.
        mysql_optionsv(&handle, MYSQL_SERVER_PUBLIC_KEY, nullptr);
        // This comes last, since the call above still needs a live handle. It frees what the
        // handle holds but not the handle itself, which is a member of the fixture.
        mysql_close(&handle);
    }
    // Records all the options first and hands them to the handle in one go, so that repeated names
    // are resolved as in a real run. The settings are dropped at the end and never settled; these
    // tests look only at what came through the store. A failed assertion leaves this helper alone:
    // the calling test is marked as failed but carries on.
    void apply(std::initializer_list<std::pair<const char*, const char*>> options) {
        security_settings settings{};
        for (const auto& [key, value] : options) {
            const char* reason = nullptr;
            ASSERT_EQ(apply_option(&settings, fixture.store, key, value, &reason),
                      option_verdict::taken)
                << key;
        }
        ASSERT_EQ(apply_option_store(&handle, fixture.store), nullptr);
    }
    // The library hands out a pointer to its own text, so a copy is returned. "(none)" stands for
    // an option that was never set, which keeps it apart from one set to an empty text.
    std::string text_option(mysql_option option) {
        char* value = nullptr;
        EXPECT_EQ(mysql_get_optionv(&handle, option, &value), 0);
        return value == nullptr ? "(none)" : value;
    }

    // Not usable until SetUp has run. GoogleTest builds a new fixture object for each test, so
    // neither the handle nor the store carries anything from one test to the next.
    MYSQL handle;
    store_fixture fixture;
};

// ssl-ca, tls-ca and ssl_ca are one option under three spellings, so "/third.pem" must win over
// both earlier paths. Other aliases are covered too: servername ends up as the host and passwd as
// the password.
TEST_F(AppliedOptions, TheLastValueOfAnOptionWinsUnderAnyOfItsNames) {
    apply({{"ssl-ca", "/first.pem"},
           {"tls-ca", "/second.pem"},
           {"ssl_ca", "/third.pem"},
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
    EXPECT_STREQ(handle.options.user, "file-user");
    EXPECT_STREQ(handle.options.host, "db.example");
    EXPECT_STREQ(handle.options.password, "from-file");
    EXPECT_STREQ(handle.options.db, "reports");
    EXPECT_EQ(handle.options.port, 3307u);
}

// An empty value is a value. After "someone" and then "", the user must be a non-null empty text:
// not the old name, and not null as if the option had never been given.
TEST_F(AppliedOptions, AnEmptyValueReachesTheHandleAsEmpty) {
    apply({{"user", "someone"}, {"user", ""}, {"password", ""}});
    ASSERT_NE(handle.options.user, nullptr);
    EXPECT_STREQ(handle.options.user, "");
    ASSERT_NE(handle.options.password, nullptr);
    EXPECT_STREQ(handle.options.password, "");
}

// Words and suffixes have to arrive as the types the library expects: "ON" as 1, "16M" as a count
// of bytes, "TCP" as the number of the protocol.
TEST_F(AppliedOptions, SwitchesAndNumbersReachTheHandleAsRead) {
    apply({{"tls-verify-peer", "ON"},
           {"tls-enforce", "yes"},
           {"connect-timeout", "7"},
           {"read-timeout", "11"},
           {"write-timeout", "13"},
           {"max-allowed-packet", "16M"},
           {"protocol", "TCP"},
           {"zstd-compression-level", "9"},
           {"local-infile", "1"},
           {"disable-local-infile", nullptr},
           {"compress", "0"},
           {"return-found-rows", nullptr},
           {"reconnect", "true"}});
    // The getter writes through an untyped pointer, so the compiler cannot check the variable
    // passed. Each must have exactly the type the library writes for that option: my_bool for
    // switches, unsigned int for timeouts and the protocol, unsigned long for the packet size,
    // unsigned char for the zstd level. A narrower one would let the library write past it.
    my_bool flag = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_SSL_ENFORCE, &flag), 0);
    EXPECT_EQ(flag, 1);
    unsigned int number = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_CONNECT_TIMEOUT, &number), 0);
    EXPECT_EQ(number, 7u);
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_READ_TIMEOUT, &number), 0);
    EXPECT_EQ(number, 11u);
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_WRITE_TIMEOUT, &number), 0);
    EXPECT_EQ(number, 13u);
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_PROTOCOL, &number), 0);
    EXPECT_EQ(number, static_cast<unsigned int>(MYSQL_PROTOCOL_TCP));
    unsigned long packet = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_MAX_ALLOWED_PACKET, &packet), 0);
    // 16M is 16 times 1024 times 1024, that is 16777216 bytes.
    EXPECT_EQ(packet, 16ul << 20);
    unsigned char level = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_ZSTD_COMPRESSION_LEVEL, &level), 0);
    EXPECT_EQ(level, 9);
    // The library can only switch compression on: off leaves it off.
    EXPECT_EQ(handle.options.compress, 0);
    // local-infile=1 came first and disable-local-infile after it. They are two names for one
    // switch, so the later one decides and the bit must end up clear.
    EXPECT_EQ(handle.options.client_flag & CLIENT_LOCAL_FILES, 0u);
    EXPECT_NE(handle.options.client_flag & CLIENT_FOUND_ROWS, 0u);
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_RECONNECT, &flag), 0);
    EXPECT_EQ(flag, 1);
}

// Unlike the options above, where the last value replaces the earlier ones, this one adds up. The
// two commands are spelled differently and have another option between them, and both must still
// be there in the order given.
TEST_F(AppliedOptions, EveryInitCommandRunsInOrder) {
    apply({{"init-command", "set @a=1"}, {"user", "u"}, {"init_command", "set @b=2"}});
    char** commands = nullptr;
    unsigned int count = 0;
    // This option fills two results, the array and its length. The array belongs to the handle and
    // must not be freed here.
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_INIT_COMMAND, &commands, &count), 0);
    // Checked with an assertion because the lines below index the array, and fewer entries would
    // make them read past its end.
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(commands[0], "set @a=1");
    EXPECT_STREQ(commands[1], "set @b=2");
}

// Adds the same command until one is refused. Only init-command suits this, being kept each time
// it is given. The loop has no other end, so it relies on the store refusing at last.
TEST(OptionStore, AFullStoreRefusesTheOptionThatDoesNotFit) {
    store_fixture fixture;
    security_settings settings{};
    const char* reason = nullptr;
    const std::string command(4000, 'x');
    size_t taken = 0;
    while (apply_option(&settings, fixture.store, "init-command", command.c_str(), &reason) ==
           option_verdict::taken)
        ++taken;
    // Every command takes its 4000 characters and a terminating zero, 4001 bytes. If there were
    // room for 10000 bytes, two would fit and the third would be refused, with 1998 bytes left
    // over. The sum counts text alone, so text must be what runs out first.
    EXPECT_EQ(taken, option_store_text / (command.size() + 1));
    // Set by the last call, the refused one, so that a full store is reported and not passed over
    // in silence.
    EXPECT_NE(reason, nullptr);
}

} // namespace
