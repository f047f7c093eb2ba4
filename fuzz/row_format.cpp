// output_cell into a memory file through the output buffer: two cells in a row,
// behind any amount of earlier output, for values and widths of any size, with
// and without a table active. What reaches the file must be each value converted
// byte by byte plus exactly cell_padding(width, length) spaces, and the value
// passed in must be left as it was. The numbers of the listing ride along.
//
// Input: flags, widths, a repeat count, the earlier output's length and a number
// (15 bytes), then the value, repeated and cut at its first zero byte.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "console/conversion.h"
#include "console/output.h"
#include "fuzz_check.h"

namespace {

constexpr size_t header_size = 15;
constexpr size_t value_limit = 140000; // more than twice the output buffer

int memory_file = -1;
char earlier_output[output_capacity]; // what stands in the buffer before the cells
char spaces[4096];

// Bits of the first input byte; bits 1 and 2 choose the table (1 KOI8-R, 2 Windows-1251).
enum flag : uint8_t { null_first = 1, large = 8, with_numbers = 16 };

void select_table(uint8_t selector) {
    static const char* const names[4] = {"", "koi8r_cp866", "cp1251_cp866", ""};
    select_conversion(names[selector & 3]);
}

// The file's bytes from `at` must be `text` converted, then the cell's spaces.
// Not traced for coverage: its loops only slow the search down.
__attribute__((no_sanitize("coverage"))) size_t
check_cell(const char* file, size_t file_size, size_t at, const char* text, size_t width) {
    size_t length = strlen(text);
    size_t padding = cell_padding(width, length);
    FUZZ_CHECK(padding >= 1 && length + padding - 1 >= width);
    FUZZ_CHECK(at + length + padding <= file_size);
    const unsigned char* table = active_table;
    const unsigned char* shown = reinterpret_cast<const unsigned char*>(file + at);
    const unsigned char* source = reinterpret_cast<const unsigned char*>(text);
    bool converted = true;
    for (size_t i = 0; i < length; ++i)
        converted &= shown[i] == (table ? table[source[i]] : source[i]);
    FUZZ_CHECK(converted);
    for (size_t i = 0; i < padding; i += sizeof spaces) {
        size_t n = padding - i < sizeof spaces ? padding - i : sizeof spaces;
        FUZZ_CHECK(memcmp(file + at + length + i, spaces, n) == 0);
    }
    return at + length + padding;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    memory_file = memfd_create("row_format", 0);
    FUZZ_CHECK(memory_file >= 0);
    output_init(memory_file, false);
    for (size_t i = 0; i < sizeof earlier_output; ++i)
        earlier_output[i] = static_cast<char>('a' + i % 26);
    memset(spaces, ' ', sizeof spaces);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < header_size) return 0;
    uint8_t flags = data[0];
    bool is_large = flags & large;
    size_t width = data[1] | data[2] << 8;
    if (is_large) width *= 5;
    size_t repeat = is_large ? 1 + data[3] * 4 : 1;
    size_t earlier = (data[4] | data[5] << 8) % output_capacity;
    size_t second_width = data[6];
    int64_t number;
    memcpy(&number, data + 7, sizeof number);

    const uint8_t* pattern = data + header_size;
    size_t pattern_size = size - header_size;
    size_t value_size = pattern_size * repeat;
    if (value_size > value_limit) value_size = value_limit;
    char* value = static_cast<char*>(malloc(value_size + 1));
    for (size_t at = 0; at < value_size; at += pattern_size) {
        size_t n = value_size - at < pattern_size ? value_size - at : pattern_size;
        memcpy(value + at, pattern, n);
    }
    value[value_size] = '\0';
    char* value_before = static_cast<char*>(malloc(value_size + 1));
    memcpy(value_before, value, value_size + 1);

    output_flush();
    FUZZ_CHECK(ftruncate(memory_file, 0) == 0);
    FUZZ_CHECK(lseek(memory_file, 0, SEEK_SET) == 0);
    select_table(flags >> 1);

    output_bytes(earlier_output, earlier);
    const char* first = flags & null_first ? nullptr : value;
    const char* second = flags & null_first ? value : nullptr;
    output_cell(first, first ? strlen(first) : 0, width);
    output_cell(second, second ? strlen(second) : 0, second_width);
    if (flags & with_numbers) {
        output_signed(number);
        output_char('|');
        output_unsigned(static_cast<uint64_t>(number));
    }
    output_flush();

    FUZZ_CHECK(memcmp(value, value_before, value_size + 1) == 0);
    off_t file_end = lseek(memory_file, 0, SEEK_CUR);
    FUZZ_CHECK(file_end >= 0);
    size_t file_size = static_cast<size_t>(file_end);
    char* file = static_cast<char*>(malloc(file_size + 1));
    FUZZ_CHECK(pread(memory_file, file, file_size, 0) == static_cast<ssize_t>(file_size));

    FUZZ_CHECK(file_size >= earlier);
    FUZZ_CHECK(memcmp(file, earlier_output, earlier) == 0);
    size_t at = check_cell(file, file_size, earlier, first ? first : "(null)", width);
    at = check_cell(file, file_size, at, second ? second : "(null)", second_width);
    if (flags & with_numbers) {
        char numbers[48];
        int n = snprintf(numbers, sizeof numbers, "%" PRId64 "|%" PRIu64, number,
                         static_cast<uint64_t>(number));
        FUZZ_CHECK(file_size - at == static_cast<size_t>(n));
        FUZZ_CHECK(memcmp(file + at, numbers, static_cast<size_t>(n)) == 0);
        at += static_cast<size_t>(n);
    }
    FUZZ_CHECK(at == file_size);

    free(file);
    free(value_before);
    free(value);
    return 0;
}
