// Display of one result set: descriptions, header, separator, rows, row count.
#pragma once

#include <mysql.h>

#include "client/error_report.h"

// How the printing of a result ended.
enum class print_outcome {
    done,          // every row shown, or the rows skipped at a debug pause
    fetch_failed,  // a row could not be fetched: the library's error is in `failure`
    output_failed, // standard output failed; the rest of the rows was not read
    interrupted,   // Ctrl+C: the rest of a streamed result was read and dropped
    no_memory,     // the layout could not be made; the result was not shown
};

// Prints the result set; `streaming` tells one of mysql_use_result, whose rows
// cannot be read twice. It never frees the result, closes the connection nor
// prints the fetch error: the caller decides what an outcome means, and then
// frees the result. Freeing a streamed result on an open connection reads all
// its remaining rows, so on output_failed the caller closes the connection first.
print_outcome print_result(MYSQL* connection, MYSQL_RES* result, bool streaming, bool debug,
                           error_report* failure);
