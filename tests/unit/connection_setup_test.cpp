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
