// output_cell into a memory file through the output buffer: two cells in a row,
// behind any amount of earlier output, for values and widths of any size, with
// and without a table active, in each display mode; then the same two cells
// as one row of output_row, the row loop's own path, and its line end. What
// reaches the file must be each value converted byte by byte (in a pipe) or as
// the model of a terminal shows it (below), plus exactly cell_padding(width,
// columns) spaces; the value passed in must be left as it was, and
// output_cell_columns must count the same columns. The numbers of the listing
// ride along.
//
// The terminal model is built on the C library: converted bytes, each control
// byte as visible text; in the UTF-8 mode (C.UTF-8) the sequences that mbrtowc
// decodes up to U+10FFFF, C1 characters as visible text, widths by wcwidth
// (one it calls unprintable: each of its bytes as visible text), and every
// other byte as visible text; in a single-byte
// locale (C, ISO-8859-1, KOI8-R, CP1251, CP866) a byte that iswprint(btowc())
// takes as it is, in one column, every other as visible text.
//
// Input: flags, widths, a repeat count, the earlier output's length and a number
// (15 bytes), then the value, repeated, zero bytes and all.
#include <cinttypes>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>
#include <string>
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

// Bits of the first input byte; bits 1 and 2 choose the table (1 KOI8-R, 2 Windows-1251),
// bits 5 to 7 the display mode and its locale (a pipe, a terminal in one of five
// single-byte locales, or a UTF-8 terminal).
enum flag : uint8_t { null_first = 1, large = 8, with_numbers = 16 };

struct display_choice {
    display_mode mode;
    const char* locale;
};

const display_choice choices[8] = {
    {display_mode::bytes, "C.UTF-8"},
    {display_mode::terminal, "C"},
    {display_mode::terminal, "en_US.ISO-8859-1"},
    {display_mode::terminal, "ru_RU.KOI8-R"},
    {display_mode::terminal, "ru_RU.CP1251"},
    {display_mode::terminal, "ru_RU.CP866"},
    {display_mode::terminal_utf8, "C.UTF-8"},
    {display_mode::terminal_utf8, "C.UTF-8"},
};

size_t choice_of(uint8_t flags) {
    return (flags >> 5) & 7;
}

void select_table(uint8_t selector) {
    static const char* const names[4] = {"", "koi8r_cp866", "cp1251_cp866", ""};
    select_conversion(names[selector & 3]);
}

// The visible text of each control byte, and its length; 0 for the others.
char control_text[256][5];
size_t control_length[256];
char hex_text[256][5]; // "\xNN" of every byte

// Per choice: the byte is one its single-byte locale prints (iswprint(btowc())).
bool prints[8][256];
locale_t locales[8]; // the choice's locale, put in force with uselocale (cheap)

void build_texts() {
    for (int c = 0; c < 256; ++c) {
        snprintf(hex_text[c], 5, "\\x%02X", c);
        control_length[c] = 0;
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == '\t' || c == '\n' || c == '\r')
            snprintf(control_text[c], 5, "\\%c", c == '\t' ? 't' : c == '\n' ? 'n' : 'r');
        else
            memcpy(control_text[c], hex_text[c], 5);
        control_length[c] = strlen(control_text[c]);
    }
    for (size_t i = 0; i < 8; ++i) {
        locales[i] = newlocale(LC_CTYPE_MASK, choices[i].locale, nullptr);
        FUZZ_CHECK(locales[i] != nullptr);
        uselocale(locales[i]);
        for (int c = 0; c < 256; ++c) {
            const wint_t character = btowc(c);
            prints[i][c] = choices[i].mode == display_mode::terminal && character != WEOF &&
                           iswprint(character) != 0;
        }
    }
}

// What the model of the terminal is sent for `bytes` (already converted), in
// `shown`, and the columns it shows in.
__attribute__((no_sanitize("coverage"))) void model_shown(const unsigned char* bytes, size_t length,
                                                          display_mode mode, const bool* printable,
                                                          std::string* shown, size_t* columns) {
    shown->clear();
    *columns = 0;
    if (mode == display_mode::bytes) {
        *columns = length;
        shown->assign(reinterpret_cast<const char*>(bytes), length);
        return;
    }
    const bool utf8 = mode == display_mode::terminal_utf8;
    for (size_t i = 0; i < length;) {
        const unsigned char c = bytes[i];
        if (control_length[c] != 0) {
            shown->append(control_text[c], control_length[c]);
            *columns += control_length[c];
            ++i;
            continue;
        }
        if (c < 0x80 || printable[c]) {
            shown->push_back(static_cast<char>(c));
            ++*columns;
            ++i;
            continue;
        }
        wchar_t wc = 0;
        mbstate_t state{};
        size_t n = utf8 ? mbrtowc(&wc, reinterpret_cast<const char*>(bytes + i), length - i, &state)
                        : static_cast<size_t>(-1);
        if (n > 4 || static_cast<uint32_t>(wc) > 0x10FFFF) {
            shown->append(hex_text[c], 4); // no character to show
            *columns += 4;
            ++i;
            continue;
        }
        if (wc < 0xA0) {
            char text[9];
            snprintf(text, sizeof text, "\\x%02X\\x%02X", bytes[i], bytes[i + 1]);
            shown->append(text, 8);
            *columns += 8;
        } else {
            const int width = wcwidth(wc);
            if (width < 0) {
                // A character the C library cannot show: its bytes one by
                // one, each as visible text.
                for (size_t k = 0; k < n; ++k)
                    shown->append(hex_text[bytes[i + k]], 4);
                *columns += 4 * n;
            } else {
                shown->append(reinterpret_cast<const char*>(bytes + i), n);
                *columns += static_cast<size_t>(width);
            }
        }
        i += n;
    }
}

// The file's bytes from `at` must be the cell's value as the model shows it
// (null: "(null)", never converted), then the cell's spaces. Not traced for
// coverage: its loops only slow the search down.
__attribute__((no_sanitize("coverage"))) size_t
check_cell(const char* file, size_t file_size, size_t at, const char* value, size_t length,
           size_t width, display_mode mode, const bool* printable) {
    static std::string converted;
    converted.assign(value != nullptr ? value : "(null)", value != nullptr ? length : 6);
    const unsigned char* table = value != nullptr ? active_table : nullptr;
    if (table != nullptr)
        for (char& c : converted)
            c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    static std::string shown;
    size_t columns = 0;
    model_shown(reinterpret_cast<const unsigned char*>(converted.data()), converted.size(), mode,
                printable, &shown, &columns);
    FUZZ_CHECK(output_cell_columns(value, length) == columns);
    size_t padding = cell_padding(width, columns);
    FUZZ_CHECK(padding >= 1 && columns + padding - 1 >= width);
    FUZZ_CHECK(at + shown.size() + padding <= file_size);
    FUZZ_CHECK(memcmp(file + at, shown.data(), shown.size()) == 0);
    at += shown.size();
    for (size_t i = 0; i < padding; i += sizeof spaces) {
        size_t n = padding - i < sizeof spaces ? padding - i : sizeof spaces;
        FUZZ_CHECK(memcmp(file + at + i, spaces, n) == 0);
    }
    return at + padding;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The model's decoders and widths: the C library's locales; each must be there.
    build_texts();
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
    size_t width = static_cast<size_t>(data[1] | data[2] << 8);
    if (is_large) width *= 5;
    size_t repeat = is_large ? 1 + static_cast<size_t>(data[3]) * 4 : 1;
    size_t earlier = static_cast<size_t>(data[4] | data[5] << 8) % output_capacity;
    size_t second_width = data[6];
    int64_t number;
    memcpy(&number, data + 7, sizeof number);

    const uint8_t* pattern = data + header_size;
    size_t pattern_size = size - header_size;
    size_t value_size = pattern_size * repeat;
    if (value_size > value_limit) value_size = value_limit;
    // Exactly the value's bytes, no terminating zero: a read past them shows.
    char* value = static_cast<char*>(malloc(value_size > 0 ? value_size : 1));
    for (size_t at = 0; at < value_size; at += pattern_size) {
        size_t n = value_size - at < pattern_size ? value_size - at : pattern_size;
        memcpy(value + at, pattern, n);
    }
    char* value_before = static_cast<char*>(malloc(value_size > 0 ? value_size : 1));
    memcpy(value_before, value, value_size);
    const size_t chosen = choice_of(flags);
    const display_choice& choice = choices[chosen];
    const display_mode mode = choice.mode;

    output_flush();
    FUZZ_CHECK(ftruncate(memory_file, 0) == 0);
    FUZZ_CHECK(lseek(memory_file, 0, SEEK_SET) == 0);
    select_table(flags >> 1);
    uselocale(locales[chosen]);
    output_set_display(mode);

    output_bytes(earlier_output, earlier);
    const char* first = flags & null_first ? nullptr : value;
    const char* second = flags & null_first ? value : nullptr;
    output_cell(first, first ? value_size : 0, width);
    output_cell(second, second ? value_size : 0, second_width);
    if (flags & with_numbers) {
        output_signed(number);
        output_char('|');
        output_unsigned(static_cast<uint64_t>(number));
    }
    // The same two cells again as the row loop writes them: one row.
    const char* row_values[2] = {first, second};
    const unsigned long row_lengths[2] = {first ? value_size : 0, second ? value_size : 0};
    const size_t row_widths[2] = {width, second_width};
    const output_rows rows = output_rows_for(row_widths, 2);
    FUZZ_CHECK(output_row(rows, row_values, row_lengths));
    output_flush();

    FUZZ_CHECK(memcmp(value, value_before, value_size) == 0);
    off_t file_end = lseek(memory_file, 0, SEEK_CUR);
    FUZZ_CHECK(file_end >= 0);
    size_t file_size = static_cast<size_t>(file_end);
    char* file = static_cast<char*>(malloc(file_size + 1));
    FUZZ_CHECK(pread(memory_file, file, file_size, 0) == static_cast<ssize_t>(file_size));

    FUZZ_CHECK(file_size >= earlier);
    FUZZ_CHECK(memcmp(file, earlier_output, earlier) == 0);
    size_t at = check_cell(file, file_size, earlier, first, first ? value_size : 0, width, mode,
                           prints[chosen]);
    at = check_cell(file, file_size, at, second, second ? value_size : 0, second_width, mode,
                    prints[chosen]);
    if (flags & with_numbers) {
        char numbers[48];
        int n = snprintf(numbers, sizeof numbers, "%" PRId64 "|%" PRIu64, number,
                         static_cast<uint64_t>(number));
        FUZZ_CHECK(file_size - at >= static_cast<size_t>(n));
        FUZZ_CHECK(memcmp(file + at, numbers, static_cast<size_t>(n)) == 0);
        at += static_cast<size_t>(n);
    }
    at =
        check_cell(file, file_size, at, first, first ? value_size : 0, width, mode, prints[chosen]);
    at = check_cell(file, file_size, at, second, second ? value_size : 0, second_width, mode,
                    prints[chosen]);
    FUZZ_CHECK(at < file_size && file[at] == '\n');
    ++at;
    FUZZ_CHECK(at == file_size);

    free(file);
    free(value_before);
    free(value);
    return 0;
}
