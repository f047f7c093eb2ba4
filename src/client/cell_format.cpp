/*
 * Sizes a column to the longer of its name and max_length, and writes a cell as converted bytes
 * followed by its padding.
 */
#include "client/cell_format.h"

#include <cstring>

#include "console/output.h"

size_t column_width(const MYSQL_FIELD* field) {
    size_t name_length = strlen(field->name);
    return field->max_length > name_length ? field->max_length : name_length;
}

void write_cell_in_pieces(const char* value, size_t length, size_t padding, char* cell_buffer) {
    output_converted(value, length, cell_buffer, cell_buffer_size);
    output_spaces(padding);
}
