// How one cell, header name or separator is laid out in its column.
#pragma once

#include <cstddef>

#include <mysql.h>

// Bytes of value shown per cell-buffer fill; longer values go through in pieces.
constexpr size_t cell_buffer_size = 1024;

// Width of a column: its name or its longest value, whichever is longer.
size_t column_width(const MYSQL_FIELD* field);

// Spaces after a text of `length` bytes in a column of `width`: the filler up to
// the width plus the one space that ends every cell.
inline size_t cell_padding(size_t width, size_t length) {
    return width > length ? width - length + 1 : 1;
}

// Writes one value (null: "(null)") through the conversion via `cell_buffer`,
// padded to `width`.
void write_cell(const char* value, size_t width, char* cell_buffer);
