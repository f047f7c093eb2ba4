// SQL on direct connections through the client library, beside sqlcon: to
// set up tables and databases, and to watch what the server does.
#pragma once

#include "test_servers.h"

#include <mysql.h>

#include <string>
#include <string_view>

// A direct connection to the test server through the client library.
MYSQL* test_connect();
// A direct connection to a server of the test's own; fails the test on error.
MYSQL* connect_own(const own_server& server);
// Runs statements on a direct connection; fails the test on error.
void test_sql(MYSQL* connection, const std::string& statement);
std::string test_sql_value(MYSQL* connection, const std::string& query);

// The capability flags the test server announces to a direct connection.
unsigned long server_capabilities();

// A database name of the running test's own, unique across processes.
std::string test_database_name();
// Drops and creates that database on a direct connection; returns its name.
std::string fresh_test_database();
void drop_test_database();

// Creates table `name` with `columns` and, unless `rows` is empty, fills it
// with `rows` ("(1, 'a'), (2, NULL)"); fails the test on error.
void make_table(MYSQL* connection, const std::string& name, const std::string& columns,
                const std::string& rows = "");
// <db>.t (id INT PRIMARY KEY, name VARCHAR(20)) holding (1, 'alice') and
// (2, NULL): a NULL, and values shorter and longer than their column name.
void make_names_table(MYSQL* connection, const std::string& db);

// Waits until `connection`'s process list shows a statement that starts with
// `start`; true when one showed within the timeout.
bool wait_statement_running(MYSQL* connection, const std::string& start, int timeout_ms = 60000);
// Waits until `query` on `connection` gives a value other than "0".
bool wait_nonzero(MYSQL* connection, const std::string& query, int timeout_ms = 60000);

// The bytes as hexadecimal digits, for x'...' literals.
std::string hex(std::string_view bytes);
