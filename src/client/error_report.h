// The one error report: "Error #<number>\n<text>\n", the text converted.
#pragma once

#include <mysql.h>

struct error_report {
    unsigned int number;
    char text[MYSQL_ERRMSG_SIZE]; // a copy: the library's own text is never converted
};

// Takes the handle's last error number and text.
void capture_error(MYSQL* connection, error_report* report);

void print_error_report(error_report* report);

// capture_error, then print_error_report.
void print_error(MYSQL* connection);
