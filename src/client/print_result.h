// Display of one result set: descriptions, header, separator, rows, row count.
#pragma once

#include <mysql.h>

// Prints the result set and frees it; `streaming` tells one of mysql_use_result,
// whose rows cannot be read twice. Returns false when fetching a row failed
// (the error has been reported after the row count).
bool print_result(MYSQL* connection, MYSQL_RES* result, bool streaming, bool debug);
