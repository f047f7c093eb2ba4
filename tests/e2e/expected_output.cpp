/*
 * Works out the texts that tests compare with the client's output, by running statements on a
 * direct MySQL connection and formatting what the library returns. A result set is fetched stored
 * or streamed, as the caller asks, and freed before the connection is used again. The listing
 * builds on the column descriptions, so its query runs twice and must give the same result both
 * times. Problems are recorded as non-fatal gtest failures, after which the caller gets an empty
 * or incomplete text.
 */
#include "expected_output.h"

#include "test_sql.h"

#include <errmsg.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <utility>
#include <vector>

std::string expected_banner(unsigned long capabilities) {
    // Bit n of the flags selects names[n], so the order of this table is both the order of the
    // bits and that of the printed lines. Flags of 5 (bits 0 and 2) give CLIENT_LONG_PASSWORD and
    // then CLIENT_LONG_FLAG; bits from 14 up are ignored.
    static const char* names[14] = {"CLIENT_LONG_PASSWORD",  "CLIENT_FOUND_ROWS",
                                    "CLIENT_LONG_FLAG",      "CLIENT_CONNECT_WITH_DB",
                                    "CLIENT_NO_SCHEMA",      "CLIENT_COMPRESS",
                                    "CLIENT_ODBC",           "CLIENT_LOCAL_FILES",
                                    "CLIENT_IGNORE_SPACE",   "CLIENT_CHANGE_USER",
                                    "CLIENT_INTERACTIVE",    "CLIENT_SSL",
                                    "CLIENT_IGNORE_SIGPIPE", "CLIENT_TRANSACTIONS"};
    std::string out = "Connect to: Server port: User: Password: \nServer Capabilites\n";
    for (int bit = 0; bit < 14; ++bit)
        if (capabilities & (1UL << bit)) out += std::string(names[bit]) + "\n";
    out += "\nUse 'help' for more info\nUse 'convert' for enabling conversion of data\n";
    return out;
}

std::string error_report_for(MYSQL* connection, const std::string& statement) {
    if (mysql_real_query(connection, statement.data(), statement.size()) == 0) {
        ADD_FAILURE() << "expected an error from: " << statement;
        // A statement that succeeded may have a result set waiting, which must be fetched before
        // the connection accepts another statement.
        if (MYSQL_RES* r = mysql_store_result(connection)) mysql_free_result(r);
        return "";
    }
    return "Error #" + std::to_string(mysql_errno(connection)) + "\n" + mysql_error(connection) +
           "\n";
}

std::string error_report_for(const std::string& statement) {
    MYSQL* direct = test_connect();
    std::string report = error_report_for(direct, statement);
    mysql_close(direct);
    return report;
}

lost_connection_reports reports_for_lost_connection(MYSQL* connection) {
    lost_connection_reports reports;
    // The server answers with an error and closes the connection; the next
    // statement is sent into it, and its answer is never read.
    if (mysql_query(connection, "KILL CONNECTION_ID()") == 0)
        ADD_FAILURE() << "the server did not end the connection";
    // The order matters: the first statement after the kill discovers the closed connection and
    // the library then drops its socket, so the second one fails without being sent.
    for (auto [code, report] : {std::pair{CR_SERVER_LOST, &reports.lost},
                                std::pair{CR_SERVER_GONE_ERROR, &reports.gone}}) {
        EXPECT_NE(mysql_query(connection, "SELECT 1"), 0);
        EXPECT_EQ(mysql_errno(connection), static_cast<unsigned>(code)) << mysql_error(connection);
        *report = "Error #" + std::to_string(mysql_errno(connection)) + "\n" +
                  mysql_error(connection) + "\n";
    }
    return reports;
}

std::string expected_descriptions(MYSQL* connection, const std::string& query, bool streaming) {
    if (mysql_real_query(connection, query.data(), query.size()) != 0) {
        ADD_FAILURE() << query << ": " << mysql_error(connection);
        return "";
    }
    // The mode shows in the text: a stored result has its longest value in max_length, while a
    // streamed one has read no rows yet and reports 0.
    MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
    if (result == nullptr) {
        ADD_FAILURE() << query << " gave no result set: " << mysql_error(connection);
        return "";
    }
    unsigned int count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::string out = "FieldCount: " + std::to_string(count) + "\n";
    for (unsigned int i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        out += "   #" + std::to_string(i) + ". " + f.name + " (" + f.table +
               ") - default=" + (f.def != nullptr ? f.def : "(null)") +
               "  size=" + std::to_string(f.length) + "." + std::to_string(f.decimals) +
               "  maxsize=" + std::to_string(f.max_length) + "  flags=" + std::to_string(f.flags) +
               "\n";
    }
    // For a streamed result this also reads and discards the rows still on their way; without that
    // the next statement would be refused.
    mysql_free_result(result);
    return out + "\n";
}

std::string padded_cell(const std::string& text, size_t width, size_t columns) {
    // Width 5 with 2 columns taken gives 4 spaces. The sizes are unsigned, so the comparison must
    // come first: "(null)" in a column of width 4 would otherwise wrap around to a huge count, and
    // gets one space instead.
    return text + std::string(width > columns ? width - columns + 1 : 1, ' ');
}

std::string padded_cell(const std::string& text, size_t width) {
    return padded_cell(text, width, text.size());
}

expected_result expected_listing(MYSQL* connection, const std::string& query, bool streaming,
                                 bool converted) {
    expected_result out;
    out.head = expected_descriptions(connection, query, streaming);
    if (mysql_real_query(connection, query.data(), query.size()) != 0) {
        ADD_FAILURE() << query << ": " << mysql_error(connection);
        return out;
    }
    MYSQL_RES* result = streaming ? mysql_use_result(connection) : mysql_store_result(connection);
    if (result == nullptr) {
        ADD_FAILURE() << query << " gave no result set: " << mysql_error(connection);
        return out;
    }
    const unsigned int count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    std::vector<size_t> widths;
    std::string header, separator;
    for (unsigned int i = 0; i < count; ++i) {
        std::string name = fields[i].name;
        // A streamed result has no max_length until its end.
        size_t width = name.size();
        // A column "name" whose longest value is "alice" is 5 wide when stored and 4 when
        // streamed, where longer values stick out past the separator.
        if (!streaming && fields[i].max_length > width) width = fields[i].max_length;
        widths.push_back(width);
        header += padded_cell(name, width);
        separator += std::string(width, '=') + " ";
    }
    out.head += header + "\n" + separator + "\n";
    long long rows = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        ++rows;
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int i = 0; i < count; ++i) {
            // The explicit length keeps zero bytes inside a value, where a plain C string would
            // end.
            std::string text = row[i] != nullptr ? std::string(row[i], lengths[i]) : "(null)";
            // The conversion gives one byte for each byte, so widths measured on the unconverted
            // values still fit.
            if (converted && row[i] != nullptr) text = koi8r_to_cp866_reference(text);
            out.rows += padded_cell(text, widths[i]);
        }
        out.rows += "\n";
    }
    // A null row means either the end of the rows or a failed fetch, which a streamed result can
    // meet midway; only the error number tells them apart.
    if (mysql_errno(connection) != 0) ADD_FAILURE() << query << ": " << mysql_error(connection);
    mysql_free_result(result);
    out.rows += "Loaded Rows: " + std::to_string(rows) + "\n";
    return out;
}

// The searched text is 12 bytes long, hence the offset to the value, and its final space keeps out
// variables whose names merely begin the same way. A value of spaces alone is emptied by the first
// trim; the second then gets npos + 1, which is 0, and leaves the empty string alone.
std::string shown_cipher(const std::string& output) {
    size_t at = output.find("\nSsl_cipher ");
    if (at == std::string::npos) return "(no listing)";
    size_t end = output.find('\n', at + 1);
    std::string value = output.substr(at + 12, end - at - 12);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // Shows up to 80 bytes before the difference and 80 from it on: a difference at byte 200
    // prints bytes 120 to 279. When one text is the beginning of the other, the difference lies at
    // the end of the shorter one.
    size_t from = at < 80 ? 0 : at - 80;
    return testing::AssertionFailure()
           << "texts differ at byte " << at << " (lengths " << actual.size() << " and "
           << expected.size() << ")\nactual:   ..."
           << testing::PrintToString(actual.substr(from, 160)) << "\nexpected: ..."
           << testing::PrintToString(expected.substr(from, 160));
}

std::string koi8r_to_cp866_reference(const std::string& text) {
    static const std::pair<unsigned char, unsigned char> exceptions[] = {
        {0x93, 0xF4}, {0x97, 0xF7}, {0x98, 0xF3}, {0x99, 0xF2},
        {0x9B, 0xF5}, {0x9D, 0xFD}, {0x9F, 0xF6}, {0xBF, 0xFC}};
    iconv_t cd = iconv_open("CP866", "KOI8-R");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out;
    for (char c : text) {
        char in_byte = c, out_byte = 0;
        char* in = &in_byte;
        char* to = &out_byte;
        size_t in_left = 1, out_left = 1;
        // Each byte is converted by a call of its own, so a character the target lacks fails alone
        // and falls through to the table. Requiring a return of 0 also turns down inexact
        // conversions.
        if (iconv(cd, &in, &in_left, &to, &out_left) == 0 && out_left == 0) {
            out += out_byte;
            continue;
        }
        bool found = false;
        for (auto [from, entry] : exceptions)
            if (static_cast<unsigned char>(c) == from) {
                out += static_cast<char>(entry);
                found = true;
            }
        // A byte found in neither source fails the test and adds nothing, leaving the result
        // shorter than the input.
        EXPECT_TRUE(found) << "no mapping for byte "
                           << static_cast<int>(static_cast<unsigned char>(c));
    }
    iconv_close(cd);
    return out;
}
