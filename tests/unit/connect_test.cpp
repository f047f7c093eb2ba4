// The options of a handle before it connects, when the option files ask for nothing.
#include <gtest/gtest.h>

#include <mysql.h>

#include "client/connect.h"

namespace {

TEST(ConfigureConnection, SetsTheLimitsAndDefaultsThatTheLibraryLacks) {
    MYSQL handle;
    const char* failed = configure_connection(&handle);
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
    mysql_close(&handle);
}

} // namespace
