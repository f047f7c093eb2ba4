#include "client/connection_waits.h"

#include <cerrno>
#include <climits>

#include "platform/socket_control.h"
#include "platform/socket_wait.h"

namespace {

// ---- The settings of this thread's waits ----

thread_local int64_t deadline = 0;         // monotonic ms, or 0 for none
thread_local bool deadline_passed = false; // a wait ended at the deadline
thread_local int64_t read_limit_ms = 0;    // one wait to read, or 0 for none
thread_local int64_t write_limit_ms = 0;   // one wait to write, or 0 for none
thread_local void (*idle_action)() = nullptr;
thread_local int idle_after_ms = 0;
thread_local int64_t idle_due = 0; // when the idle action runs, or 0: from the next wait on

// Reads of a result (begin_result_reads).
thread_local bool result_reads = false;
thread_local uint64_t result_socket = 0;
thread_local int result_waits = 0;       // waits since the reads went byte by byte
thread_local bool batched = false;       // the socket's reads go in batches
thread_local bool batch_refused = false; // the socket takes no batches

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

int64_t wait_deadline() {
    return deadline;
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

int64_t earlier_deadline(int64_t a, int64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    return a < b ? a : b;
}

void set_wait_limits(unsigned int read_seconds, unsigned int write_seconds) {
    read_limit_ms = 1000 * static_cast<int64_t>(read_seconds);
    write_limit_ms = 1000 * static_cast<int64_t>(write_seconds);
}

void set_wait_idle(void (*idle)(), int after_ms) {
    idle_action = idle;
    idle_after_ms = after_ms;
    idle_due = 0;
}

void begin_result_reads(uint64_t socket) {
    result_reads = true;
    result_socket = socket;
    result_waits = 0;
    batched = false;
    batch_refused = false;
}

void end_result_reads(bool socket_open) {
    if (batched && socket_open) socket_read_batch(result_socket, 1);
    result_reads = false;
    batched = false;
}

int wait_on_connection(uint64_t socket, bool for_reading, int) {
    const bool in_result = for_reading && result_reads && socket == result_socket;
    if (in_result && !batched && !batch_refused && ++result_waits >= waits_before_batches) {
        batched = socket_read_batch(socket, batch_bytes) > 1;
        batch_refused = !batched;
    }
    const int64_t start = monotonic_ms();
    const int64_t limit = for_reading ? read_limit_ms : write_limit_ms;
    const int64_t ends = earlier_deadline(deadline, limit != 0 ? start + limit : 0);
    bool idle_done = idle_action == nullptr;
    if (!idle_done && idle_due == 0) idle_due = start + idle_after_ms;
    for (;;) {
        const int64_t now = monotonic_ms();
        if (ends != 0 && now >= ends) {
            if (ends == deadline) deadline_passed = true;
            errno = ETIMEDOUT;
            return 0;
        }
        if (!idle_done && now >= idle_due) {
            idle_done = true;
            idle_due = 0;
            idle_action();
            continue;
        }
        // Until the end of the wait or the moment to act, whichever comes first.
        const int64_t until = idle_done ? ends : earlier_deadline(ends, idle_due);
        int wait = -1;
        if (until != 0) {
            const int64_t left = until > now ? until - now : 0;
            wait = left < INT_MAX ? static_cast<int>(left) : INT_MAX;
        }
        const bool in_batches = in_result && batched;
        if (in_batches && (wait < 0 || wait > batch_window_ms)) wait = batch_window_ms;
        const int ready = wait_for_socket(socket, for_reading, wait);
        if (ready != 0) return ready;
        if (in_batches) {
            // What has come, or what cannot be told: the library's read tells.
            if (socket_bytes_waiting(socket) != 0) return 1;
            socket_read_batch(socket, 1);
            batched = false;
            result_waits = 0;
        }
    }
}
