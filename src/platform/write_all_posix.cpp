/*
 * Without an offset write_once is plain write; with one, pwrite.
 */
#include "platform/write_all.h"

#include <unistd.h>

long write_once(int fd, const char* bytes, size_t length, long long at) {
    if (at == at_own_offset) return write(fd, bytes, length);
    return pwrite(fd, bytes, length, static_cast<off_t>(at));
}
