// The options of a handle before it connects, when the option files ask for nothing.
#include <gtest/gtest.h>

#include <mysql.h>

#include <cstring>
#include <string>

#include "client/connection_setup.h"
#include "client/login_gate.h"
#include "client/startup_prompts.h"

namespace {

TEST(ConfigureConnection, SetsTheLimitsAndDefaultsThatTheLibraryLacks) {
    MYSQL handle;
    security_settings settings{};
    local_infile_guard infile{};
    const char* failed = configure_connection(&handle, &settings, &infile);
    ASSERT_EQ(failed, nullptr) << failed;

    unsigned int timeout = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout), 0);
    EXPECT_EQ(timeout, 30u); // a silent server is given up after 30 s
    unsigned int local_infile = 1;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_LOCAL_INFILE, &local_infile), 0);
    EXPECT_EQ(local_infile, 0u); // the library's default is on
    my_bool tls = 0;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_SSL_ENFORCE, &tls), 0);
    EXPECT_EQ(tls, 1); // asked for whenever the server offers it
    my_bool verify = 1;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify), 0);
    EXPECT_EQ(verify, 0);
    // The login gate decides first; a server that calls no method meets a
    // list that only the gate passes.
    const char* first = nullptr;
    ASSERT_EQ(mysql_get_optionv(&handle, MYSQL_DEFAULT_AUTH, &first), 0);
    EXPECT_STREQ(first, login_gate_name);
    // Every wait on the socket is sqlcon's, so that its limits hold.
    int (*wait)(my_socket, my_bool, int) = nullptr;
    ASSERT_EQ(mysql_get_optionv(&handle, MARIADB_OPT_IO_WAIT, &wait), 0);
    EXPECT_NE(wait, nullptr);
    mysql_close(&handle);
}

} // namespace

TEST(JudgeMethod, WithoutTlsOnlyMethodsThatNeverRevealThePassword) {
    struct method_case {
        const char* name;
        gate_rules rules; // tls, cleartext allowed, pinned key, terminal
        method_verdict verdict;
    };
    const gate_rules plain{false, false, false, true};
    const gate_rules tls{true, false, false, true};
    const gate_rules cleartext{false, true, false, true};
    const gate_rules tls_no_terminal{true, false, false, false};
    const gate_rules listed_plain{false, false, false, true,
                                  " client_ed25519 , mysql_native_password"};
    const gate_rules listed_tls{true, false, false, true, "client_ed25519"};
    const method_case cases[] = {
        {"mysql_native_password", plain, method_verdict::run},
        {"client_ed25519", plain, method_verdict::run},
        {"caching_sha2_password", plain, method_verdict::run_fast_only},
        {"mysql_clear_password", plain, method_verdict::refused},
        {"mysql_clear_password", cleartext, method_verdict::run},
        {"sha256_password", plain, method_verdict::refused},
        {"sha256_password", cleartext, method_verdict::refused},
        {"dialog", plain, method_verdict::refused},
        {"mysql_old_password", plain, method_verdict::refused},
        {"auth_gssapi_client", plain, method_verdict::refused},
        // Names are compared whole.
        {"mysql_native_passwor", plain, method_verdict::refused},
        {"caching_sha2_password ", plain, method_verdict::refused},
        {"", plain, method_verdict::refused},
        // Over TLS every method runs; dialog only where a terminal answers.
        {"sha256_password", tls, method_verdict::run},
        {"mysql_clear_password", tls, method_verdict::run},
        {"caching_sha2_password", tls, method_verdict::run},
        {"dialog", tls, method_verdict::run},
        {"dialog", tls_no_terminal, method_verdict::no_terminal},
        // restricted-auth in an option file: only the methods it names, whatever TLS allows.
        {"mysql_native_password", listed_plain, method_verdict::run},
        {"client_ed25519", listed_plain, method_verdict::run},
        {"caching_sha2_password", listed_plain, method_verdict::not_listed},
        {"sha256_password", listed_tls, method_verdict::not_listed},
        {"client_ed25519", listed_tls, method_verdict::run},
        {"client_ed25519x", listed_tls, method_verdict::not_listed},
    };
    for (const method_case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "' tls=" + std::to_string(c.rules.tls));
        EXPECT_EQ(judge_method(c.name, &c.rules), c.verdict);
    }
}

TEST(HostAnswer, OnlyNamesTheLibraryTakesAsHostsPass) {
    struct host_case {
        const char* host;
        bool passes;
    };
    const host_case cases[] = {
        {"", true},
        {"127.0.0.1", true},
        {"db.example", true},
        {"::1", true},
        {"a.example,b.example", true}, // a list of hosts, tried in turn
        {"host=db.example", false},
        {"db.example;ssl-enforce=0", false},
        {";", false},
        {"=", false},
        {"replication://db.example", false},
        {"db.example:/x", true},
    };
    for (const host_case& c : cases)
        EXPECT_EQ(host_answer_problem(c.host) == nullptr, c.passes) << "'" << c.host << "'";
}
