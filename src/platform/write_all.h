// Writing a whole buffer to a descriptor: the one loop over write() that
// every writer of the program uses, so that whatever a platform's write()
// needs (a cap on the bytes of one call, say) is done in this one place.
#pragma once

#include <cstddef>

// Writes all `length` bytes, going on after a short or interrupted write.
// False, with errno set, when a write fails; a write that takes nothing is
// taken as EIO, so the loop always ends.
bool write_all(int fd, const char* bytes, size_t length);

// The same at the file offset `at`, which the descriptor's own offset does
// not follow (POSIX: the history file rewrites itself in place).
bool write_all_at(int fd, const char* bytes, size_t length, long long at);
