#include "client/error_report.h"

#include <cstring>

#include "console/text.h"
#include "console/output.h"

void capture_error(MYSQL* connection, error_report* report) {
    report->number = mysql_errno(connection);
    copy_bounded(report->text, sizeof report->text, mysql_error(connection));
}

void print_error_report(error_report* report) {
    output_text("Error #");
    output_signed(static_cast<int>(report->number));
    output_char('\n');
    // Converted, and at a terminal escaped: the text may quote the statement.
    output_converted(report->text, strlen(report->text));
    output_char('\n');
}

void print_error(MYSQL* connection) {
    error_report report;
    capture_error(connection, &report);
    print_error_report(&report);
}
