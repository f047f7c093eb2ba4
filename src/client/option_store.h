// The settings of the option files that the client library takes, kept in a
// fixed store and handed to each connection's handle with mysql_optionsv:
// the last value of each library option (its aliases share one place), and
// every init-command in order.
#pragma once

#include <mysql.h>

#include <cstddef>

// How a value reaches the library.
enum class handed_as : unsigned char {
    text,         // a string, or null
    command,      // a string, every one kept in order (init-command)
    flag,         // a my_bool
    flag_if_on,   // a my_bool the library can only turn on: handed over only when on
    unsigned_int, // an unsigned int
    size,         // a size_t
    byte,         // an unsigned char
};

constexpr size_t option_store_entries = 256;
constexpr size_t option_store_text = 1 << 16;

struct option_value {
    int library_option; // a mysql_option
    handed_as as;
    const char* name;         // the option's name, for a refusal
    bool has_text;            // text is set
    unsigned int text;        // offset into option_store::texts
    unsigned long long value; // a switch (0 or 1) or a number
};

struct option_store {
    option_value entries[option_store_entries];
    size_t count;
    char texts[option_store_text];
    size_t text_used;
};

void clear_option_store(option_store* store);

// Records a value (text for the text kinds, else `value`): false when the
// store is full.
bool store_option(option_store* store, int library_option, handed_as as, const char* name,
                  const char* text, unsigned long long value);

// Hands every value to the handle, in the order the options were first read.
// Null when all were taken; else the name of the one the library refused.
const char* apply_option_store(MYSQL* handle, const option_store* store);
