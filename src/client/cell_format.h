// How one cell, header name or separator is laid out in its column.
#pragma once

#include <cstddef>
#include <cstring>

#include <mysql.h>

#include "console/conversion.h"
#include "console/output.h"

// Bytes of value shown per cell-buffer fill; longer values go through in pieces.
constexpr size_t cell_buffer_size = 1024;

// Width of a column: its name or its longest value, whichever is longer.
size_t column_width(const MYSQL_FIELD* field);

// Spaces after a text of `length` bytes in a column of `width`: the filler up to
// the width plus the one space that ends every cell.
inline size_t cell_padding(size_t width, size_t length) {
    return width > length ? width - length + 1 : 1;
}

// write_cell for a value too large for the output buffer: through `cell_buffer`.
void write_cell_in_pieces(const char* value, size_t length, size_t padding, char* cell_buffer);

// Writes one value (null: "(null)") through the conversion, padded to `width`.
// Inline, as every cell of every row comes here. The value is translated
// straight into the output buffer, so the library's bytes are never changed.
inline void write_cell(const char* value, size_t width, char* cell_buffer) {
    if (value == nullptr) value = "(null)";
    const size_t length = strlen(value);
    const size_t padding = cell_padding(width, length);
    if (!output_reserve(length + padding)) {
        write_cell_in_pieces(value, length, padding, cell_buffer);
        return;
    }
    char* at = output_buffer + output_used;
    memcpy(at, value, length);
    convert_bytes(at, length);
    // A fixed-size store is cheaper than a fill of the exact length; what it
    // writes past the padding lies in the slack or is overwritten next.
    if (padding <= output_slack)
        memcpy(at + length, output_space_block, output_slack);
    else
        memset(at + length, ' ', padding);
    output_used += length + padding;
}
