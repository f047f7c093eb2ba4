/*
 * Prepares and watches databases over direct root connections. Failed connects and failed
 * mysql_query calls go to ADD_FAILURE, which marks the test failed without ending it. The builders
 * run statements through test_sql, while the waits poll test_sql_value. Whoever receives a
 * connection owns it and must close it, as the helpers here do with those they open.
 */
#include "test_sql.h"

#include "files_and_time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <unistd.h>

MYSQL* test_connect() {
    MYSQL* connection = mysql_init(nullptr);
    if (mysql_real_connect(connection, test_host(), "root", "", nullptr,
                           static_cast<unsigned>(test_port()), nullptr,
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
        ADD_FAILURE() << "direct connection failed: " << mysql_error(connection);
    }
    return connection;
}

void test_sql(MYSQL* connection, const std::string& statement) {
    if (mysql_query(connection, statement.c_str()) != 0) {
        ADD_FAILURE() << statement << ": " << mysql_error(connection);
        return;
    }
    // Each statement in the string yields its own result, and the connection refuses another query
    // until all are taken; mysql_next_result gives 0 while one more follows.
    do {
        if (MYSQL_RES* r = mysql_store_result(connection)) mysql_free_result(r);
    } while (mysql_next_result(connection) == 0);
}

std::string test_sql_value(MYSQL* connection, const std::string& query) {
    if (mysql_query(connection, query.c_str()) != 0) {
        ADD_FAILURE() << query << ": " << mysql_error(connection);
        return "";
    }
    std::string value;
    if (MYSQL_RES* r = mysql_store_result(connection)) {
        // The row's memory goes with the result, so its text is copied before the free. SQL NULL
        // becomes the text NULL; a result without rows leaves the value empty.
        if (MYSQL_ROW row = mysql_fetch_row(r)) value = row[0] ? row[0] : "NULL";
        mysql_free_result(r);
    }
    return value;
}

MYSQL* connect_own(const own_server& server) {
    MYSQL* connection = mysql_init(nullptr);
    if (mysql_real_connect(connection, test_host(), "root", "", nullptr,
                           static_cast<unsigned>(server.port), nullptr,
                           CLIENT_MULTI_STATEMENTS) == nullptr) {
        ADD_FAILURE() << "direct connection to port " << server.port
                      << " failed: " << mysql_error(connection);
    }
    return connection;
}

unsigned long server_capabilities() {
    MYSQL* direct = test_connect();
    unsigned long capabilities = direct->server_capabilities;
    mysql_close(direct);
    return capabilities;
}

std::string test_database_name() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "e2e" + std::to_string(getpid()) + "_";
    if (info != nullptr) name += std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterised tests contain slashes, as in Modes/WholeValues; underscores let the
    // name stand unquoted in SQL.
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    // MySQL allows 64 characters in a database name. The process id stands near the front, so the
    // cut takes only the end.
    return name.substr(0, 64);
}

std::string fresh_test_database() {
    std::string name = test_database_name();
    MYSQL* direct = test_connect();
    test_sql(direct, "DROP DATABASE IF EXISTS " + name);
    test_sql(direct, "CREATE DATABASE " + name);
    mysql_close(direct);
    return name;
}

void drop_test_database() {
    MYSQL* direct = test_connect();
    test_sql(direct, "DROP DATABASE IF EXISTS " + test_database_name());
    mysql_close(direct);
}

void make_table(MYSQL* connection, const std::string& name, const std::string& columns,
                const std::string& rows) {
    test_sql(connection, "CREATE TABLE " + name + " (" + columns + ")");
    if (!rows.empty()) test_sql(connection, "INSERT INTO " + name + " VALUES " + rows);
}

void make_names_table(MYSQL* connection, const std::string& db) {
    make_table(connection, db + ".t", "id INT PRIMARY KEY, name VARCHAR(20)",
               "(1, 'alice'), (2, NULL)");
}

bool wait_nonzero(MYSQL* connection, const std::string& query, int timeout_ms) {
    return wait_until([&] { return test_sql_value(connection, query) != "0"; }, timeout_ms);
}

bool wait_statement_running(MYSQL* connection, const std::string& start, int timeout_ms) {
    // This query is in the process list too and begins with select count(*), so `start` must not
    // be a prefix of it, or the wait ends at once. A % or _ in `start` acts as a LIKE wildcard.
    return wait_nonzero(connection,
                        "select count(*) from information_schema.processlist where info like '" +
                            start + "%'",
                        timeout_ms);
}

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char byte : bytes) {
        // A plain char may be negative and index before the table. As unsigned, 0xED gives 14 and
        // 13, hence ED.
        auto c = static_cast<unsigned char>(byte);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
