/*
 * Holds what both systems share: names are copied one after another into the caller's text, with a
 * pointer to each, and sorted once all are in; a path is searched for ".." parts.
 */
#include "platform/option_walk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// qsort hands over pointers to the elements, which are pointers themselves, hence the second
// dereference.
int by_bytes(const void* a, const void* b) {
    return strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

} // namespace

bool add_listed_name(folder_listing* listing, const char* name, file_judgement* judgement) {
    const size_t length = strlen(name) + 1;
    // Subtracting cannot wrap, since `text_used` never grows past `text_size`.
    if (listing->count == listing->most_names || length > listing->text_size - listing->text_used) {
        snprintf(judgement->message, sizeof judgement->message,
                 "it holds more option files than sqlcon reads (%zu)", listing->most_names);
        return false;
    }
    memcpy(listing->text + listing->text_used, name, length);
    listing->names[listing->count++] = listing->text + listing->text_used;
    listing->text_used += length;
    return true;
}

void sort_listing(folder_listing* listing) {
    qsort(listing->names, listing->count, sizeof listing->names[0], by_bytes);
}

bool names_parent_folder(const char* path, const char* separators) {
    for (const char* part = path; *part != '\0';) {
        const size_t length = strcspn(part, separators);
        // Only a whole part counts: "a/../b" gives true, "a/..b" does not.
        if (length == 2 && part[0] == '.' && part[1] == '.') return true;
        part += length;
        part += strspn(part, separators);
    }
    return false;
}
