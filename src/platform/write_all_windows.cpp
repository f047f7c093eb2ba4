#include "platform/write_all.h"

#include <windows.h>

#include <cerrno>
#include <io.h>

namespace {

// One write takes at most 1 GiB: Windows' _write counts in an unsigned int.
constexpr size_t most_at_once = size_t{1} << 30;

// The C library tells a pipe whose reader has gone as EINVAL; the system's own
// error says which it was, and EPIPE is what the callers look for.
int failed_write_errno() {
    const int error_number = errno;
    switch (GetLastError()) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    default:
        return error_number;
    }
}

} // namespace

long write_once(int fd, const char* bytes, size_t length, long long at) {
    // Nothing on Windows writes at an offset (the history file is POSIX's).
    if (at != at_own_offset) {
        errno = EINVAL;
        return -1;
    }
    const unsigned int piece =
        static_cast<unsigned int>(length < most_at_once ? length : most_at_once);
    SetLastError(NO_ERROR);
    const int n = _write(fd, bytes, piece);
    if (n < 0 && errno != EINTR) errno = failed_write_errno();
    return n;
}
