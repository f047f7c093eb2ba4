// Models of what sqlcon prints, worked out apart from it: the pauses, the
// banner, error reports, the column descriptions and whole listings (from
// the library's own fields and rows on a direct connection), and the helpers
// that compare or read such texts.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstddef>
#include <string>

// What the pauses print: the three debug pauses, and the one before the exit
// after a refused connection.
inline const std::string begin_pause = "begin? Press any key for continue\n";
inline const std::string query_pause = "mysql_query ok... Press any key for loading\n";
inline const std::string header_pause = "header load ok... Press any key for loading data\n";
inline const std::string exit_pause = "\nPress any key for exit...";

// Everything sqlcon prints from the start to the first command prompt, for
// the given capability flags.
std::string expected_banner(unsigned long capabilities);

// The client's error report ("Error #<number>\n<text>\n") for a statement that
// fails on `connection`; fails the test when it succeeds.
std::string error_report_for(MYSQL* connection, const std::string& statement);
std::string error_report_for(const std::string& statement); // on a fresh direct connection
// The reports of the two errors the client library raises for a connection the
// server has ended: "lost" for the statement that finds it so, "gone" for every
// statement after. Worked out by ending `connection` (spent afterwards).
struct lost_connection_reports {
    std::string lost; // CR_SERVER_LOST
    std::string gone; // CR_SERVER_GONE_ERROR
};
lost_connection_reports reports_for_lost_connection(MYSQL* connection);

// The column descriptions the client prints for `query` ("FieldCount: ..." up
// to the empty line before the header), worked out from the library's fields on
// a direct connection, stored or streamed.
std::string expected_descriptions(MYSQL* connection, const std::string& query, bool streaming);

// One cell as the client lays it out: the text, then spaces up to the column's
// width and one more; `columns` is what the text takes on the screen (its
// bytes, when not given).
std::string padded_cell(const std::string& text, size_t width, size_t columns);
std::string padded_cell(const std::string& text, size_t width);

// The whole listing the client prints for the result of `query`, worked out
// from the library's fields and rows on a direct connection fetched the same
// way: each cell shown whole, zero bytes too ("(null)" for NULL), through
// the KOI8-R table when `converted`, padded to its column's width and one space;
// a column is as wide as its name and, when stored, its longest value.
struct expected_result {
    std::string head; // descriptions, empty line, header and separator
    std::string rows; // the row lines and "Loaded Rows: <n>\n"
    std::string whole() const { return head + rows; }
};
expected_result expected_listing(MYSQL* connection, const std::string& query, bool streaming,
                                 bool converted = false);

// The statement that lists the connection's cipher, and the cipher that
// listing shows in `output`: empty for a connection in plain text, "(no
// listing)" when there is none.
inline const std::string cipher_query = "show status like 'Ssl_cipher'\n";
std::string shown_cipher(const std::string& output);

// Equality of two long texts; a failure shows where they first differ.
testing::AssertionResult same_text(const std::string& actual, const std::string& expected);

// KOI8-R to code page 866 byte by byte, from an oracle of its own: glibc's iconv
// for the characters both code pages have, and the eight substitutes for those
// code page 866 lacks.
std::string koi8r_to_cp866_reference(const std::string& text);
