// How wide a column of a result is laid out.
#pragma once

#include <cstddef>

#include <mysql.h>

// Width of a column: its name or its longest value, whichever is longer. The
// one source of widths for the header, the separator and the rows.
inline size_t column_width(const MYSQL_FIELD* field) {
    return field->max_length > field->name_length ? field->max_length : field->name_length;
}
