// Writing a whole buffer to a descriptor: the one loop over the platform's
// write that every writer of the program uses, so that whatever a platform's
// write needs (a cap on the bytes of one call, say) is done in this one place.
#pragma once

#include <cstddef>

// For `at`: the descriptor's own offset.
constexpr long long at_own_offset = -1;

// Writes all `length` bytes, going on after a short or interrupted write; at
// the file offset `at` (which the descriptor's own offset does not follow)
// unless it is at_own_offset. False, with errno set, when a write fails; a
// write that takes nothing is taken as EIO, so the loop always ends.
bool write_all(int fd, const char* bytes, size_t length, long long at = at_own_offset);

// One call of the platform's write, for write_all: the bytes written, or -1
// with errno set.
long write_once(int fd, const char* bytes, size_t length, long long at);
