// Waiting on a socket of the client library's connections, and the clock that
// the time limits of those waits are measured by; shutting one down.
#pragma once

#include <cstdint>

// Milliseconds of a clock that no change of the wall clock moves.
int64_t monotonic_ms();

// Waits until `socket` can be read (or written, when `for_reading` is false)
// or `timeout_ms` have passed; -1 waits for ever. 1 when it can (or is in
// error, which the next read or write tells), 0 when the time passed, -1 when
// the wait itself failed (errno says why). An interrupted wait goes on.
int wait_for_socket(uint64_t socket, bool for_reading, int timeout_ms);

// Ends both directions of `socket` at once and leaves it open: every later
// write on it fails, so nothing more reaches the peer, and reads see its end.
void shut_down_socket(uint64_t socket);
