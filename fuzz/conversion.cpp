// select_conversion with any parameter after any earlier choice, then
// convert_bytes under whatever table that leaves active.
// Input: one byte for the earlier choice, then the parameter (up to its first
// zero byte), which is also the text converted (all of it, zero bytes too; the
// byte behind it must not move).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/conversion.h"
#include "fuzz_check.h"

namespace {

void choose_before(uint8_t selector) {
    switch (selector % 3) {
    case 1:
        FUZZ_CHECK(select_conversion("koi8r_cp866") == conversion_outcome::enabled);
        break;
    case 2:
        FUZZ_CHECK(select_conversion("cp1251_cp866") == conversion_outcome::enabled);
        break;
    default:
        FUZZ_CHECK(select_conversion("") == conversion_outcome::disabled);
        break;
    }
}

void check_select(const char* parameter, size_t length) {
    const unsigned char* before = active_table;
    conversion_outcome outcome = select_conversion(parameter);
    // Whole-string names only: exact bytes, exact length, case as written.
    bool is_cp1251 = length == 12 && memcmp(parameter, "cp1251_cp866", 12) == 0;
    bool is_koi8r = length == 11 && memcmp(parameter, "koi8r_cp866", 11) == 0;
    if (length == 0) {
        FUZZ_CHECK(outcome == conversion_outcome::disabled);
        FUZZ_CHECK(active_table == nullptr);
    } else if (is_cp1251 || is_koi8r) {
        FUZZ_CHECK(outcome == conversion_outcome::enabled);
        FUZZ_CHECK(active_table == (is_cp1251 ? cp1251_to_cp866 : koi8r_to_cp866));
    } else {
        FUZZ_CHECK(outcome == conversion_outcome::not_found);
        FUZZ_CHECK(active_table == before);
    }
}

unsigned char expected_byte(unsigned char byte) {
    return active_table == nullptr ? byte : active_table[byte];
}

void check_convert_bytes(const uint8_t* bytes, size_t size) {
    char* copy = static_cast<char*>(malloc(size + 1));
    memcpy(copy, bytes, size);
    copy[size] = 0x7f; // behind the bytes: must stay
    convert_bytes(copy, size);
    for (size_t i = 0; i < size; ++i)
        FUZZ_CHECK(static_cast<unsigned char>(copy[i]) == expected_byte(bytes[i]));
    FUZZ_CHECK(copy[size] == 0x7f);
    free(copy);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Only byte 0 turns into 0, so a converted text keeps its length.
    const unsigned char* const tables[] = {koi8r_to_cp866, cp1251_to_cp866};
    for (const unsigned char* table : tables) {
        FUZZ_CHECK(table[0] == 0);
        for (int byte = 1; byte < 256; ++byte)
            FUZZ_CHECK(table[byte] != 0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    choose_before(data[0]);
    const uint8_t* rest = data + 1;
    size_t rest_size = size - 1;

    char* parameter = static_cast<char*>(malloc(rest_size + 1));
    memcpy(parameter, rest, rest_size);
    parameter[rest_size] = '\0';
    size_t length = strlen(parameter);
    check_select(parameter, length);
    FUZZ_CHECK(memcmp(parameter, rest, rest_size) == 0);
    free(parameter);

    check_convert_bytes(rest, rest_size);
    return 0;
}
