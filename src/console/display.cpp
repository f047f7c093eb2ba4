/*
 * Answers how many screen columns a character takes from one list of ranges, unrolled at compile
 * time into an array for code points below U+0800 and binary-searched at run time for the rest.
 */
#include "console/display.h"

namespace {

struct width_range {
    uint32_t first;
    uint32_t last;
    uint8_t columns;
};

// Every code point of 0 or 2 columns, or that the C library cannot show, from
// U+00A0 on; all others take 1.
constexpr width_range width_ranges[] = {
#include "console/char_width_table.inc"
};

struct two_byte_table {
    uint8_t columns[0x800];
};

constexpr two_byte_table make_two_byte_table() {
    two_byte_table table{};
    for (uint32_t code_point = 0; code_point < 0x800; ++code_point)
        table.columns[code_point] = 1;
    // Ranges overwrite the default of 1; one reaching past U+07FF fills only its part below
    // U+0800.
    for (const width_range& range : width_ranges)
        for (uint32_t code_point = range.first; code_point <= range.last && code_point < 0x800;
             ++code_point)
            table.columns[code_point] = range.columns;
    return table;
}

constexpr two_byte_table two_byte = make_two_byte_table();

} // namespace

const uint8_t* const display_detail::two_byte_columns = two_byte.columns;

unsigned int display_detail::columns_from_ranges(uint32_t code_point) {
    // The half-open span from low to high still to search halves each step, so the ranges must
    // ascend without overlapping: one out of order could be missed and its characters counted as
    // 1.
    size_t low = 0;
    size_t high = sizeof width_ranges / sizeof width_ranges[0];
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (code_point > width_ranges[middle].last)
            low = middle + 1;
        else if (code_point < width_ranges[middle].first)
            high = middle;
        else
            return width_ranges[middle].columns;
    }
    return 1;
}
