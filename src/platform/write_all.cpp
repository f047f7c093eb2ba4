/*
 * Each pass hands the unwritten rest to write_once, then moves the pointer, the count and any
 * explicit offset by what was taken.
 */
#include "platform/write_all.h"

#include <cerrno>

bool write_all(int fd, const char* bytes, size_t length, long long at) {
    while (length > 0) {
        const long n = write_once(fd, bytes, length, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
        if (at != at_own_offset) at += n;
    }
    return true;
}
