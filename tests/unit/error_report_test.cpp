// Error reports that the client completes or makes itself.
#include <gtest/gtest.h>

#include <errmsg.h>
#include <mysql.h>

#include <cstdio>
#include <string>

#include "client/error_report.h"

namespace {

// Each case fills a report and completes it with the name of the client call. A number of 0
// replaces number and text together, so "some text" is dropped. Any other number is kept, as 2027
// is, and only an empty text is filled in.
TEST(CompleteErrorReport, NoReportShowsNumberZeroOrNoText) {
    struct report_case {
        unsigned int number;
        const char* text;
        unsigned int shown_number;
        const char* shown_text;
    };
    const report_case cases[] = {
        {2013, "Lost connection to server during query", 2013,
         "Lost connection to server during query"},
        {0, "", CR_UNKNOWN_ERROR,
         "mysql_next_result failed without an error from the client library"},
        {0, "some text", CR_UNKNOWN_ERROR,
         "mysql_next_result failed without an error from the client library"},
        {2027, "", 2027, "mysql_next_result failed without an error text"},
    };
    for (const report_case& c : cases) {
        error_report report;
        set_error_report(&report, c.number, c.text);
        complete_error_report(&report, "mysql_next_result");
        EXPECT_EQ(report.number, c.shown_number) << c.number << " " << c.text;
        EXPECT_STREQ(report.text, c.shown_text) << c.number << " " << c.text;
    }
}

// The number alone decides. 0, no error at all, leaves the connection usable.
TEST(ConnectionUnusable, LostGoneOutOfSyncMalformedAndOutOfMemoryEndTheConnection) {
    for (unsigned int number : {2006u, 2008u, 2013u, 2014u, 2027u, 2055u})
        EXPECT_TRUE(connection_unusable(number)) << number;
    // The server refused the statement, or the library refused a local file:
    // the connection goes on.
    for (unsigned int number : {0u, 1045u, 1064u, 1146u, 2000u, 2026u, 4166u})
        EXPECT_FALSE(connection_unusable(number)) << number;
}

TEST(ClientMadeReports, UseTheLibrarysOwnWords) {
    ASSERT_EQ(mysql_library_init(0, nullptr, nullptr), 0);
    const char** messages = nullptr;
    ASSERT_EQ(mariadb_get_infov(nullptr, MARIADB_CLIENT_ERRORS, &messages), 0);
    ASSERT_NE(messages, nullptr);
    // The table begins at CR_MIN_ERROR, so an error number minus that base is its index.
    EXPECT_STREQ(server_gone_text, messages[CR_SERVER_GONE_ERROR - CR_MIN_ERROR]);
    // The library's report when verification finds a server without TLS.
    char tls_text[MYSQL_ERRMSG_SIZE];
    // This entry of the table is a printf format with a place for the reason. The constant must
    // equal the finished text, so the format is filled in here before the two are compared.
    snprintf(tls_text, sizeof tls_text, messages[CR_SSL_CONNECTION_ERROR - CR_MIN_ERROR],
             "SSL is required, but the server does not support it");
    EXPECT_STREQ(tls_required_text, tls_text);
}

} // namespace
