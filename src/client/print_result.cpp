#include "client/print_result.h"

#include <cstdint>
#include <cstring>

#include "client/cell_format.h"
#include "client/connect.h"
#include "client/error_report.h"
#include "console/output.h"
#include "console/pause.h"

namespace {

void print_description(unsigned int index, const MYSQL_FIELD* field) {
    output_text("   #");
    output_unsigned(index);
    output_text(". ");
    output_text(field->name);
    output_text(" (");
    output_text(field->table);
    output_text(") - default=");
    output_text(field->def != nullptr ? field->def : "(null)");
    output_text("  size=");
    output_unsigned(field->length);
    output_char('.');
    output_unsigned(field->decimals);
    output_text("  maxsize=");
    output_unsigned(field->max_length);
    output_text("  flags=");
    output_unsigned(field->flags);
    output_char('\n');
}

void print_header(const MYSQL_FIELD* fields, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        output_bytes(fields[i].name, fields[i].name_length);
        output_spaces(cell_padding(column_width(&fields[i]), fields[i].name_length));
    }
    output_char('\n');
    for (unsigned int i = 0; i < count; ++i) {
        output_repeat('=', column_width(&fields[i]));
        output_char(' ');
    }
    output_char('\n');
}

} // namespace

bool print_result(MYSQL* connection, MYSQL_RES* result, bool debug) {
    const unsigned int field_count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    output_text("FieldCount: ");
    output_unsigned(field_count);
    output_char('\n');
    for (unsigned int i = 0; i < field_count; ++i)
        print_description(i, &fields[i]);
    output_char('\n');
    print_header(fields, field_count);
    if (debug) wait_key("header load ok... Press any key for loading data\n");

    uint64_t row_count = 0;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        ++row_count;
        for (unsigned int i = 0; i < field_count; ++i)
            output_cell(row[i], row[i] != nullptr ? strlen(row[i]) : 0, column_width(&fields[i]));
        output_char('\n');
        // The reader has gone or the disk is full: stop here, without
        // draining the rows still on their way (closing does not read them).
        if (output_failed()) {
            close_connection(connection);
            mysql_free_result(result);
            return false;
        }
    }
    // A null row is the end or a failed fetch; only the handle can tell which.
    error_report failure;
    capture_error(connection, &failure);
    mysql_free_result(result);
    output_text("Loaded Rows: ");
    output_unsigned(row_count);
    output_char('\n');
    if (failure.number == 0) return true;
    print_error_report(&failure);
    return false;
}
