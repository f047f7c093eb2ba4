#include "client/statement_stop.h"

#include <mysql.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <pthread.h>

#include "client/connection_waits.h"
#include "client/error_report.h"
#include "console/output.h"
#include "platform/process.h"
#include "platform/socket_control.h"
#include "platform/socket_wait.h"

namespace {

// A kill that reaches the server before the statement has begun there is
// lost; it is sent again at this interval while the statement still runs.
constexpr long retry_interval_ms = 200;
// The server is known to answer: connecting and each kill get this long.
constexpr int64_t stop_reach_limit_ms = 5000;
// Once the server was told to stop it, the statement gets this long to end:
// on a slow link what was sent before is still under way, and is dropped.
constexpr int64_t end_after_stop_ms = 3000;

// The texts of the lost connection's report when the stop shut it down.
constexpr const char stopped_text[] =
    "Lost connection to server during query: the server stopped the statement, and the rest of "
    "its output was dropped";
constexpr const char unreachable_text[] =
    "Lost connection to server during query: the server could not be reached to stop the "
    "statement";
constexpr const char refused_text[] =
    "Lost connection to server during query: the server refused to stop the statement";

// What the waiting thread opens its connections with; set before it starts.
const connection_view* stop_view = nullptr;

// ---- Shared between the main thread and the waiting thread, under `lock` ----

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
clockid_t wait_clock = CLOCK_REALTIME; // the clock of `changed`'s timed waits
bool running = false;                  // a statement runs
unsigned long running_id = 0;          // the connection it runs on
socket_identity running_socket{};      // that connection's socket
const char* cut_reason = nullptr;      // the socket was shut down: the report's text
unsigned long serial = 0;              // counts the statements, to tell one from the next
bool stopping = false;                 // the waiting thread works on a stop

timespec deadline_after(long ms) {
    timespec at;
    clock_gettime(wait_clock, &at);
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

// Why a stop failed, for the lost connection's report.
const char* failure_reason(const error_report& failure) {
    return raised_by_the_library(failure.number) ? unreachable_text : refused_text;
}

// Shuts the statement's connection down while the statement numbered `which`
// still runs: every wait of the main thread on it ends, and the statement
// reports the lost connection with `reason`.
void cut_connection(unsigned long which, const char* reason) {
    pthread_mutex_lock(&lock);
    if (running && serial == which && cut_reason == nullptr && socket_cut(&running_socket))
        cut_reason = reason;
    pthread_mutex_unlock(&lock);
}

// Null when the statement ended; else why its connection must be shut down.
const char* kill_until_ended(MYSQL* second, unsigned long connection_id, unsigned long which) {
    char kill[64];
    snprintf(kill, sizeof kill, "KILL QUERY %lu", connection_id);
    int64_t told_at = 0;
    for (;;) {
        set_wait_deadline(monotonic_ms() + stop_reach_limit_ms);
        if (mysql_query(second, kill) != 0) {
            error_report failure;
            capture_error(second, "mysql_query", &failure);
            report_failure(failure);
            return failure_reason(failure);
        }
        if (told_at == 0) told_at = monotonic_ms();
        pthread_mutex_lock(&lock);
        const bool again = still_running_after_wait(which);
        pthread_mutex_unlock(&lock);
        if (!again) return nullptr;
        if (monotonic_ms() - told_at >= end_after_stop_ms) return stopped_text;
    }
}

void stop_statement(unsigned long connection_id, unsigned long which) {
    MYSQL second;
    local_infile_guard no_files{}; // never asked for: KILL QUERY reads no file
    error_report failure;
    const char* cut = nullptr;
    // The thread's deadline bounds connecting too, whatever connect-timeout says.
    set_wait_deadline(monotonic_ms() + stop_reach_limit_ms);
    if (open_second_connection(&second, stop_view, &no_files, &failure)) {
        cut = kill_until_ended(&second, connection_id, which);
        set_wait_deadline(monotonic_ms() + stop_reach_limit_ms);
        close_wiping_password(&second);
    } else {
        report_failure(failure);
        cut = failure_reason(failure);
    }
    set_wait_deadline(0);
    if (cut != nullptr) cut_connection(which, cut);
}

void* wait_for_presses(void*) {
    for (;;) {
        if (!interrupt_watch_wait()) return nullptr;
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

bool statement_stop_start(const connection_view* view) {
    if (!interrupt_watch_ready()) return false;
    stop_view = view;
    // A change of the wall clock neither cuts short nor stretches the waits.
    // Set before any statement runs and before the thread starts.
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) == 0) {
        if (pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0) {
            pthread_cond_destroy(&changed);
            if (pthread_cond_init(&changed, &attributes) == 0)
                wait_clock = CLOCK_MONOTONIC;
            else
                pthread_cond_init(&changed, nullptr);
        }
        pthread_condattr_destroy(&attributes);
    }
#ifndef _WIN32
    // Signals go to the main thread only, whose waits they end.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
#endif
    pthread_t thread;
    bool started = pthread_create(&thread, nullptr, wait_for_presses, nullptr) == 0;
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
    if (started) pthread_detach(thread);
    return started;
}

void statement_running(unsigned long connection_id, uint64_t socket) {
    const socket_identity identity = socket_identify(socket);
    pthread_mutex_lock(&lock);
    running = true;
    running_id = connection_id;
    running_socket = identity;
    cut_reason = nullptr;
    ++serial;
    pthread_mutex_unlock(&lock);
}

const char* statement_cut_reason() {
    pthread_mutex_lock(&lock);
    const char* reason = running ? cut_reason : nullptr;
    pthread_mutex_unlock(&lock);
    return reason;
}

void statement_ended() {
    pthread_mutex_lock(&lock);
    running = false;
    cut_reason = nullptr;
    ++serial;
    pthread_cond_broadcast(&changed);
    while (stopping)
        pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
}
