/*
 * A derived fixture's SetUp runs its base's first. REQUIRE_SERVER there can only return from the
 * base's own function, so the derived one asks set_up_went_well() before it connects to a server.
 * What SetUp never reached stays null, and the tear-downs test for that.
 */
#include "test_fixtures.h"

#include "expected_output.h"

bool set_up_went_well() {
    return !testing::Test::IsSkipped() && !testing::Test::HasFatalFailure();
}

void SharedServerTest::SetUp() {
    REQUIRE_SERVER(check_test_server());
}

void DatabaseTest::SetUp() {
    SharedServerTest::SetUp();
    if (!set_up_went_well()) return;
    db = fresh_test_database();
    banner = expected_banner(server_capabilities());
    direct = test_connect();
}

void DatabaseTest::TearDown() {
    if (direct == nullptr) return; // skipped
    mysql_close(direct);
    drop_test_database();
}

own_server* OwnServerTest::server = nullptr;

void OwnServerTest::SetUp() {
    REQUIRE_SERVER(check_own_servers());
    if (server != nullptr) return;
    server = new own_server(start_own_server(server_options()));
    ASSERT_GT(server->port, 0) << "the suite's own server did not start";
}

void OwnServerTest::TearDownTestSuite() {
    if (server == nullptr) return;
    discard_own_server(*server);
    delete server;
    server = nullptr;
}

void OwnDatabaseTest::SetUp() {
    OwnServerTest::SetUp();
    if (!set_up_went_well()) return;
    direct = connect_own(*server);
    // TearDown only closes the connection, so on the suite's shared server the previous test's
    // database is still there.
    test_sql(direct, "DROP DATABASE IF EXISTS " + own_database());
    test_sql(direct, "CREATE DATABASE " + own_database());
}

void OwnDatabaseTest::TearDown() {
    if (direct != nullptr) mysql_close(direct);
    direct = nullptr;
}
