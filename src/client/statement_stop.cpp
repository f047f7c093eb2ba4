#include "client/statement_stop.h"

#include <mysql.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <pthread.h>

#include "client/connect.h"
#include "client/error_report.h"
#include "console/output.h"
#include "platform/process.h"

namespace {

// A kill that reaches the server before the statement has begun there is
// lost; it is sent again at this interval while the statement still runs.
constexpr long retry_interval_ms = 200;
constexpr int most_attempts = 10;

// ---- Shared between the main thread and the waiting thread, under `lock` ----

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
bool running = false;         // a statement runs
unsigned long running_id = 0; // the connection it runs on
unsigned long serial = 0;     // counts the statements, to tell one from the next
bool stopping = false;        // the waiting thread works on a stop

timespec deadline_after(long ms) {
    timespec at;
    clock_gettime(CLOCK_REALTIME, &at);
    at.tv_nsec += ms * 1000000L;
    at.tv_sec += at.tv_nsec / 1000000000L;
    at.tv_nsec %= 1000000000L;
    return at;
}

// True while the statement numbered `which` still runs, after waiting up to
// retry_interval_ms for it to end. Called with `lock` held.
bool still_running_after_wait(unsigned long which) {
    timespec deadline = deadline_after(retry_interval_ms);
    while (running && serial == which)
        if (pthread_cond_timedwait(&changed, &lock, &deadline) == ETIMEDOUT) break;
    return running && serial == which;
}

// Told at once, from this thread, while the statement may still run for
// long: standard error is written unbuffered, one line.
void report_failure(const error_report& failure) {
    char what[sizeof failure.text + 64];
    snprintf(what, sizeof what, "cannot stop the statement on the server: #%u %s", failure.number,
             failure.text);
    output_message(what);
}

void stop_statement(unsigned long connection_id, unsigned long which) {
    MYSQL second;
    error_report failure;
    if (!open_second_connection(&second, &failure)) {
        report_failure(failure);
        return;
    }
    char kill[64];
    snprintf(kill, sizeof kill, "KILL QUERY %lu", connection_id);
    for (int attempt = 0; attempt < most_attempts; ++attempt) {
        if (mysql_query(&second, kill) != 0) {
            capture_error(&second, "mysql_query", &failure);
            report_failure(failure);
            break;
        }
        pthread_mutex_lock(&lock);
        bool again = still_running_after_wait(which);
        pthread_mutex_unlock(&lock);
        if (!again) break;
    }
    close_wiping_password(&second);
}

void* wait_for_presses(void*) {
    for (;;) {
        pollfd p{interrupt_watch_fd(), POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        interrupt_watch_drain();
        pthread_mutex_lock(&lock);
        // A press the main thread has dealt with already belongs to an earlier statement.
        bool act = running && interrupt_pending();
        unsigned long connection_id = running_id;
        unsigned long which = serial;
        stopping = act;
        pthread_mutex_unlock(&lock);
        if (!act) continue;
        stop_statement(connection_id, which);
        pthread_mutex_lock(&lock);
        stopping = false;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
    }
}

} // namespace

bool statement_stop_start() {
    if (interrupt_watch_fd() < 0) return false;
    // Signals go to the main thread only, whose waits they end.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pthread_t thread;
    bool started = pthread_create(&thread, nullptr, wait_for_presses, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (started) pthread_detach(thread);
    return started;
}

void statement_running(unsigned long connection_id) {
    pthread_mutex_lock(&lock);
    running = true;
    running_id = connection_id;
    ++serial;
    pthread_mutex_unlock(&lock);
}

void statement_ended() {
    pthread_mutex_lock(&lock);
    running = false;
    ++serial;
    pthread_cond_broadcast(&changed);
    while (stopping)
        pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
}
