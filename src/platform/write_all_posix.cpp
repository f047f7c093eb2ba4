/*
 * Pushes a whole buffer out through repeated write or pwrite calls, stepping past the bytes each
 * call took. A length of zero succeeds without a call.
 */
#include "platform/write_all.h"

#include <cerrno>
#include <unistd.h>

bool write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool write_all_at(int fd, const char* bytes, size_t length, long long at) {
    while (length > 0) {
        ssize_t n = pwrite(fd, bytes, length, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        // The offset moves with the pointer: if 3 of 10 bytes go out at offset 100, the next call
        // puts the other 7 at 103.
        at += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
