#include "client/connection_waits.h"

#include <cerrno>
#include <climits>

#include "platform/socket_wait.h"

namespace {

// ---- The settings of this thread's waits ----

thread_local int64_t deadline = 0;         // monotonic ms, or 0 for none
thread_local bool deadline_passed = false; // a wait ended at the deadline
thread_local void (*idle_action)() = nullptr;
thread_local int idle_after_ms = 0;

// The library's callback has the C signature of my_socket, which differs by platform.
int library_wait(my_socket socket, my_bool is_read, int timeout_ms) {
    return wait_on_connection(static_cast<uint64_t>(socket), is_read != 0, timeout_ms);
}

} // namespace

bool install_connection_waits(MYSQL* handle) {
    return mysql_optionsv(handle, MARIADB_OPT_IO_WAIT, library_wait) == 0;
}

void set_wait_deadline(int64_t deadline_ms) {
    deadline = deadline_ms;
    deadline_passed = false;
}

bool wait_deadline_passed() {
    return deadline_passed;
}

bool wait_deadline_reached() {
    if (deadline != 0 && monotonic_ms() >= deadline) deadline_passed = true;
    return deadline_passed;
}

void extend_wait_deadline(int64_t ms) {
    if (deadline != 0) deadline += ms;
}

void set_wait_idle(void (*idle)(), int after_ms) {
    idle_action = idle;
    idle_after_ms = after_ms;
}

int wait_on_connection(uint64_t socket, bool for_reading, int) {
    const int64_t start = monotonic_ms();
    bool idle_done = idle_action == nullptr;
    for (;;) {
        const int64_t now = monotonic_ms();
        if (deadline != 0 && now >= deadline) {
            deadline_passed = true;
            errno = ETIMEDOUT;
            return 0;
        }
        // Until the deadline or the moment to act while idle, whichever comes first.
        int64_t until = deadline;
        if (!idle_done && (until == 0 || start + idle_after_ms < until))
            until = start + idle_after_ms;
        int wait = -1;
        if (until != 0) {
            const int64_t left = until > now ? until - now : 0;
            wait = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
        }
        const int ready = wait_for_socket(socket, for_reading, wait);
        if (ready != 0) return ready;
        if (!idle_done && monotonic_ms() >= start + idle_after_ms) {
            idle_done = true;
            idle_action();
        }
    }
}
