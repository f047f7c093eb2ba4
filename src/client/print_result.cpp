#include "client/print_result.h"

#include <cstdint>
#include <cstdlib>

#include "client/error_report.h"
#include "console/output.h"
#include "console/pause.h"
#include "platform/process.h"

namespace {

void print_description(unsigned int index, const MYSQL_FIELD* field) {
    output_text("   #");
    output_unsigned(index);
    output_text(". ");
    output_server_text(field->name, field->name_length);
    output_text(" (");
    output_server_text(field->table, field->table_length);
    output_text(") - default=");
    // A result set carries no defaults. Connector/C before 3.3.20 (Debian
    // 12's before its security update) hands an empty text for none, later
    // versions a null.
#if MARIADB_PACKAGE_VERSION_ID < 30320
    const bool has_default = field->def != nullptr && field->def_length > 0;
#else
    const bool has_default = field->def != nullptr;
#endif
    if (has_default)
        output_server_text(field->def, field->def_length);
    else
        output_text(null_text);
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

// The width of every column, the one source for the header, the separator
// and the rows. In pipes, the name's or the longest value's bytes. At a
// terminal, where bytes do not tell how wide a value shows, the columns of the
// name as shown and, for a stored result, of every value as shown, found in a
// first pass over the rows. Null when there is no memory for them.
size_t* column_widths(MYSQL_RES* result, const MYSQL_FIELD* fields, unsigned int count,
                      bool streaming) {
    size_t* widths = static_cast<size_t*>(malloc((count > 0 ? count : 1) * sizeof(size_t)));
    if (widths == nullptr) return nullptr;
    if (output_display() == display_mode::bytes) {
        for (unsigned int i = 0; i < count; ++i)
            widths[i] = column_width(fields[i].name_length, fields[i].max_length);
        return widths;
    }
    for (unsigned int i = 0; i < count; ++i)
        widths[i] = output_server_text_columns(fields[i].name, fields[i].name_length);
    if (streaming) return widths;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int i = 0; i < count; ++i) {
            size_t columns = output_cell_columns(row[i], lengths[i]);
            if (columns > widths[i]) widths[i] = columns;
        }
    }
    mysql_data_seek(result, 0);
    return widths;
}

void print_header(const MYSQL_FIELD* fields, unsigned int count, const size_t* widths) {
    for (unsigned int i = 0; i < count; ++i)
        output_spaces(
            cell_padding(widths[i], output_server_text(fields[i].name, fields[i].name_length)));
    output_char('\n');
    for (unsigned int i = 0; i < count; ++i) {
        output_repeat('=', widths[i]);
        output_char(' ');
    }
    output_char('\n');
}

} // namespace

print_outcome print_result(MYSQL* connection, MYSQL_RES* result, bool streaming, bool debug,
                           error_report* failure) {
    const unsigned int field_count = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    size_t* widths = column_widths(result, fields, field_count, streaming);
    if (widths == nullptr) {
        output_message("no memory to lay out a result; it is not shown");
        return print_outcome::no_memory;
    }
    output_text("FieldCount: ");
    output_unsigned(field_count);
    output_char('\n');
    for (unsigned int i = 0; i < field_count; ++i)
        print_description(i, &fields[i]);
    output_char('\n');
    print_header(fields, field_count, widths);
    if (debug && !wait_key("header load ok... Press any key for loading data\n")) {
        // Ctrl+C: the rows are not shown; a streamed rest is read and dropped
        // when the caller frees the result.
        free(widths);
        return print_outcome::done;
    }

    uint64_t row_count = 0;
    bool interrupted = false;
    const output_rows rows = output_rows_for(widths, field_count);
    // Lengths, not the terminating zero: a value may hold zero bytes. A
    // result read row by row keeps them in one array that each fetch fills
    // anew, so it is asked for once; a stored one works them out per row.
    const unsigned long* lengths = nullptr;
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        ++row_count;
        if (!streaming || lengths == nullptr) lengths = mysql_fetch_lengths(result);
        // The reader has gone or the disk is full: stop here, without
        // draining the rows still on their way.
        if (!output_row(rows, row, lengths)) {
            free(widths);
            return print_outcome::output_failed;
        }
        // Ctrl+C: no more rows are shown. The server has been asked to stop;
        // what it still sends of a streamed result is read and dropped, and
        // then its own report tells how the statement ended.
        if (interrupt_pending()) {
            while (mysql_fetch_row(result) != nullptr) {}
            interrupted = true;
            break;
        }
    }
    free(widths);
    // A null row is the end or a failed fetch; only the handle can tell which.
    const bool failed = mysql_errno(connection) != 0;
    if (failed) capture_error(connection, "mysql_fetch_row", failure);
    output_text("Loaded Rows: ");
    output_unsigned(row_count);
    output_char('\n');
    if (failed) return print_outcome::fetch_failed;
    return interrupted ? print_outcome::interrupted : print_outcome::done;
}
