#include "client/error_report.h"

#include <cstring>

#include "console/text.h"
#include "console/conversion.h"
#include "console/output.h"

void capture_error(MYSQL* connection, error_report* report) {
    report->number = mysql_errno(connection);
    copy_bounded(report->text, sizeof report->text, mysql_error(connection));
}

void print_error_report(error_report* report) {
    convert_text(report->text);
    output_text("Error #");
    output_signed(static_cast<int>(report->number));
    output_char('\n');
    output_text(report->text);
    output_char('\n');
}

void print_error(MYSQL* connection) {
    error_report report;
    capture_error(connection, &report);
    print_error_report(&report);
}
