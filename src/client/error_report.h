// The one error report: "Error #<number>\n<text>\n", the text converted.
// Captured, completed and printed here; what an error means for the
// connection is decided by whoever owns it.
#pragma once

#include <mysql.h>

struct error_report {
    unsigned int number;
    char text[MYSQL_ERRMSG_SIZE]; // a copy: the library's own text is never converted
};

// The library's own words for the reports the client makes itself.
extern const char server_gone_text[];  // error 2006
extern const char tls_required_text[]; // error 2026, as with ssl-verify-server-cert

void set_error_report(error_report* report, unsigned int number, const char* text);

// Fills in what the library left out: no report shows number 0 or no text;
// `call` names the library call that failed.
void complete_error_report(error_report* report, const char* call);

// Takes the handle's last error number and text, completed.
void capture_error(MYSQL* connection, const char* call, error_report* report);

void print_error_report(error_report* report);

// An error after which the connection cannot go on: lost (2013, 2055), gone
// (2006), out of sync (2014), a malformed packet (2027), or the library out of
// memory (2008).
bool connection_unusable(unsigned int number);

// The error was raised by the client library itself, not reported by the
// server: in a streamed result it leaves the connection at an unknown place.
bool raised_by_the_library(unsigned int number);
