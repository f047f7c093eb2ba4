/*
 * Waits on one descriptor with poll against a deadline on the monotonic clock, and shuts down both
 * directions of a socket.
 */
#include "platform/socket_wait.h"

#include <cerrno>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>

int64_t monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int wait_for_socket(uint64_t socket, bool for_reading, int timeout_ms) {
    pollfd watched{static_cast<int>(socket), static_cast<short>(for_reading ? POLLIN : POLLOUT), 0};
    const int64_t until = timeout_ms < 0 ? -1 : monotonic_ms() + timeout_ms;
    for (;;) {
        int wait = -1;
        if (until >= 0) {
            // A 500 ms wait interrupted after 200 goes on for 300, because the deadline is fixed
            // before the loop.
            const int64_t left = until - monotonic_ms();
            // A negative value would make poll wait for ever.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        const int ready = poll(&watched, 1, wait);
        if (ready > 0) return 1;
        if (ready == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

void shut_down_socket(uint64_t socket) {
    shutdown(static_cast<int>(socket), SHUT_RDWR);
}
