/*
 * Waits on one socket with a single WSAPoll call, and takes its clock from the tick count since
 * system start.
 */
#include "platform/socket_wait.h"

#include <winsock2.h>
#include <windows.h>

#include <cerrno>

int64_t monotonic_ms() {
    return static_cast<int64_t>(GetTickCount64());
}

int wait_for_socket(uint64_t socket, bool for_reading, int timeout_ms) {
    WSAPOLLFD watched{static_cast<SOCKET>(socket),
                      static_cast<SHORT>(for_reading ? POLLRDNORM : POLLWRNORM), 0};
    const int ready = WSAPoll(&watched, 1, timeout_ms < 0 ? -1 : timeout_ms);
    if (ready > 0) return 1;
    if (ready == 0) return 0;
    // Winsock does not set errno, which the interface promises after -1.
    errno = EIO;
    return -1;
}

void shut_down_socket(uint64_t socket) {
    shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}
