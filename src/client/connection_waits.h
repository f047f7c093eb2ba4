// Every wait of the client library on a connection's socket comes here
// (MARIADB_OPT_IO_WAIT), on whichever thread uses the connection. What bounds
// a wait, and what the thread does while its socket stays quiet, are the
// thread's own settings: the session's connection is used by the main thread,
// the one that stops a statement by a thread of its own.
//
// The library's own limit for a wait is not used: its TLS layer hands over
// seconds where the socket layer hands over milliseconds, and 0 for none.
#pragma once

#include <mysql.h>

#include <cstdint>

// Sends every wait of the handle's connection here. False when the library
// refused.
bool install_connection_waits(MYSQL* handle);

// From now on no wait of this thread goes past `deadline_ms` (monotonic_ms of
// platform/socket_wait.h); 0 lifts the deadline. A wait that reaches it ends
// as a timeout, and wait_deadline_passed tells so.
void set_wait_deadline(int64_t deadline_ms);
int64_t wait_deadline();
bool wait_deadline_passed();

// True once this thread's deadline, if it has one, has come (then
// wait_deadline_passed tells so too): for what does not wait through here,
// such as the Windows library's blocking reads.
bool wait_deadline_reached();

// Moves this thread's deadline, if it has one, `ms` later: for time that is
// not the server's to spend (a person answering a question of the login).
void extend_wait_deadline(int64_t ms);

// The earlier of two deadlines, where 0 is none.
int64_t earlier_deadline(int64_t a, int64_t b);

// read-timeout and write-timeout as the library defines them: one wait of
// this thread to read (to write) ends as a timeout after this many seconds of
// a quiet socket; 0 for no limit.
void set_wait_limits(unsigned int read_seconds, unsigned int write_seconds);

// `idle` runs during a wait of this thread at the latest `after_ms` after the
// first wait since it last ran, once a wait, and the wait goes on: what the
// thread holds back goes out within about that while its socket stalls or
// trickles. Null for nothing.
void set_wait_idle(void (*idle)(), int after_ms);

// From now until end_result_reads, the reads of `socket` on this thread that
// keep it waiting, as a large result does, go in batches
// (socket_read_batch of platform/socket_control.h): the thread wakes once for
// many packets instead of once for each, which is most of what reading costs
// the kernel. A wait in batches ends within batch_window_ms with whatever has
// come, since a last packet smaller than a batch would not end it; a window
// in which nothing came (a slow peer) has bytes asked for one by one again.
constexpr int batch_bytes = 128 * 1024;
constexpr int batch_window_ms = 2;
constexpr int waits_before_batches = 3; // a result that has kept the thread waiting this often
void begin_result_reads(uint64_t socket);
// The end of it; `socket_open` false when the socket was closed meanwhile,
// and is then left alone.
void end_result_reads(bool socket_open);

// The callback itself, for tests: waits as the library asks (timeout_ms is
// the library's, and not used).
int wait_on_connection(uint64_t socket, bool for_reading, int timeout_ms);
