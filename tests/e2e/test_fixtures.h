// The fixtures of the end-to-end tests: on the shared server, with a database
// of the test's own, or on a throwaway server of the suite's own.
#pragma once

#include "test_servers.h"
#include "test_sql.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

// True unless SetUp skipped the test or failed: derived fixtures go on with
// their own set-up only then.
bool set_up_went_well();

// A fixture for tests on the shared server; skips without one.
class SharedServerTest : public testing::Test {
  protected:
    void SetUp() override;
};

// On the shared server: a fresh database of the test's own (dropped
// afterwards), a direct connection, and the banner sqlcon prints first.
class DatabaseTest : public SharedServerTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string db;
    std::string banner;
    MYSQL* direct = nullptr;
};

// A fixture whose suite shares one throwaway server of its own, started for
// the suite's first test with server_options() and discarded after its last;
// skips when such servers cannot be started here.
class OwnServerTest : public testing::Test {
  protected:
    static void TearDownTestSuite();
    void SetUp() override;
    virtual std::vector<std::string> server_options() const { return {}; }

    static own_server* server;
};

// On the suite's own server: a direct connection for each test, and the
// database own_database() dropped and made afresh before it.
class OwnDatabaseTest : public OwnServerTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual std::string own_database() const = 0;

    MYSQL* direct = nullptr;
};
