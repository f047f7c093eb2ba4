/*
 * Keeps option values in fixed arrays and replays them onto a MySQL handle. Storing copies text
 * into one shared buffer and records its offset; applying walks the entries and passes each in the
 * C type its kind calls for. A store must be cleared before its first use.
 */
#include "client/option_store.h"

#include <cstring>

void clear_option_store(option_store* store) {
    store->count = 0;
    store->text_used = 0;
}

bool store_option(option_store* store, int library_option, handed_as as, const char* name,
                  const char* text, unsigned long long value) {
    option_value* entry = nullptr;
    // Commands skip this search, so a repeated one gets its own entry instead of replacing the
    // earlier one.
    if (as != handed_as::command)
        for (size_t i = 0; i < store->count; ++i)
            if (store->entries[i].library_option == library_option) entry = &store->entries[i];
    if (entry == nullptr) {
        if (store->count == option_store_entries) return false;
        entry = &store->entries[store->count];
    }
    size_t offset = 0;
    if (text != nullptr) {
        const size_t length = strlen(text) + 1;
        // Subtracting avoids overflow, as text_used never exceeds the buffer. Replaced text keeps
        // its bytes: "abc" then "de" for one option uses 4 + 3 = 7.
        if (length > option_store_text - store->text_used) return false;
        memcpy(store->texts + store->text_used, text, length);
        offset = store->text_used;
        store->text_used += length;
    }
    // Counted only once the text has fitted, so a refused value leaves the store unchanged.
    if (entry == &store->entries[store->count]) ++store->count;
    entry->library_option = library_option;
    entry->as = as;
    entry->name = name;
    entry->has_text = text != nullptr;
    entry->text = static_cast<unsigned int>(offset);
    entry->value = value;
    return true;
}

const char* apply_option_store(MYSQL* handle, const option_store* store) {
    for (size_t i = 0; i < store->count; ++i) {
        const option_value& entry = store->entries[i];
        const mysql_option id = static_cast<mysql_option>(entry.library_option);
        const char* text = entry.has_text ? store->texts + entry.text : nullptr;
        // The library reads through a pointer, so each kind needs a variable of its exact width.
        const my_bool flag = entry.value != 0 ? 1 : 0;
        const unsigned int number = static_cast<unsigned int>(entry.value);
        const size_t size = static_cast<size_t>(entry.value);
        const unsigned char byte = static_cast<unsigned char>(entry.value);
        int failed = 0;
        switch (entry.as) {
        case handed_as::text:
        case handed_as::command:
            failed = mysql_optionsv(handle, id, text);
            break;
        case handed_as::flag:
            failed = mysql_optionsv(handle, id, &flag);
            break;
        case handed_as::flag_if_on:
            if (flag != 0) failed = mysql_optionsv(handle, id, &flag);
            break;
        case handed_as::unsigned_int:
            failed = mysql_optionsv(handle, id, &number);
            break;
        case handed_as::size:
            failed = mysql_optionsv(handle, id, &size);
            break;
        case handed_as::byte:
            failed = mysql_optionsv(handle, id, &byte);
            break;
        }
        // Stops at the first refusal; entries before it have already been handed over.
        if (failed != 0) return entry.name;
    }
    return nullptr;
}
