// Code-page conversion of server text towards code page 866, one byte at a time.
#pragma once

#include <cstddef>

using conversion_table = unsigned char[256];

extern const conversion_table koi8r_to_cp866;
extern const conversion_table cp1251_to_cp866;

// The table in force, or null for none. Only select_conversion changes it.
extern const unsigned char* active_table;

enum class conversion_outcome { disabled, enabled, not_found };

// Translates `length` bytes in place through the active table. Inline, as the
// row loop converts every cell through it.
inline void convert_bytes(char* bytes, size_t length) {
    const unsigned char* table = active_table;
    if (table == nullptr) return;
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(table[static_cast<unsigned char>(bytes[i])]);
}

// Chooses the table named by the (already trimmed) parameter: "" disables,
// "cp1251_cp866" and "koi8r_cp866" enable, anything else changes nothing.
conversion_outcome select_conversion(const char* parameter);
