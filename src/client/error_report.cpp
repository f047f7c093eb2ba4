#include "client/error_report.h"

#include <errmsg.h>

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "console/text.h"

const char server_gone_text[] = "Server has gone away";
const char tls_required_text[] =
    "TLS/SSL error: SSL is required, but the server does not support it";

void set_error_report(error_report* report, unsigned int number, const char* text) {
    report->number = number;
    copy_bounded(report->text, sizeof report->text, text);
}

void complete_error_report(error_report* report, const char* call) {
    if (report->number != 0 && report->text[0] != '\0') return;
    // Without a number any text is replaced too; a number without text, handled below, is kept.
    if (report->number == 0) {
        report->number = CR_UNKNOWN_ERROR;
        snprintf(report->text, sizeof report->text,
                 "%s failed without an error from the client library", call);
        return;
    }
    snprintf(report->text, sizeof report->text, "%s failed without an error text", call);
}

// Call it before anything else uses or closes the handle, which holds only its latest error.
void capture_error(MYSQL* connection, const char* call, error_report* report) {
    set_error_report(report, mysql_errno(connection), mysql_error(connection));
    complete_error_report(report, call);
}

void print_error_report(error_report* report) {
    output_text("Error #");
    output_signed(static_cast<int>(report->number));
    output_char('\n');
    // Converted, and at a terminal escaped: the text may quote the statement.
    output_converted(report->text, strlen(report->text));
    output_char('\n');
}

// Both ranges include their ends. 2013, a lost connection, lies in the first; 1317, the server's
// report of an interrupted statement, lies in neither.
bool raised_by_the_library(unsigned int number) {
    return (number >= CR_MIN_ERROR && number <= CR_MAX_ERROR) ||
           (number >= CER_MIN_ERROR && number <= CER_MAX_ERROR);
}

bool connection_unusable(unsigned int number) {
    switch (number) {
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case CR_COMMANDS_OUT_OF_SYNC:
    case CR_MALFORMED_PACKET:
    // Out of memory while reading an answer: what it could not take is
    // still on the connection, and would be taken for the next answer.
    case CR_OUT_OF_MEMORY:
        return true;
    default:
        return false;
    }
}
