// What the client does to a connection's socket besides reading and writing
// it: time limits in the kernel for a peer that has vanished, reads of a large
// result in batches, and a shutdown from another thread when a statement
// cannot be stopped.
#pragma once

#include <cstdint>

// A dead peer is found within about a minute whatever the connection waits
// for: keepalive probes after 30 s of silence, 10 s apart, 3 of them, and on
// Linux data left unacknowledged for 60 s ends the connection too. A peer that
// answers keeps the connection however long a statement runs.
constexpr int keepalive_idle_s = 30;
constexpr int keepalive_interval_s = 10;
constexpr int keepalive_probes = 3;
constexpr int unacknowledged_limit_ms = 60000;

// Sets those limits on a TCP socket; a local socket (Unix domain) has no peer
// that can vanish and is left as it is. False, with errno set, when the
// system refused one of them.
bool socket_keep_alive(uint64_t socket);

// Makes the client library wait for the socket in its I/O callback
// (MARIADB_OPT_IO_WAIT), the client's own waits, whenever it is not ready. On
// POSIX the library reads and writes without blocking anyway; on Windows it
// leaves a connected socket blocking, so it is switched to non-blocking.
// False, with errno set, when the system refused.
bool socket_waits_in_callback(uint64_t socket);

// Has the kernel tell a TCP socket readable only once `bytes` wait to be read
// (SO_RCVLOWAT), so that a reader that keeps up wakes once for many packets;
// 1 for every byte again. Asks for at most a quarter of the socket's receive
// buffer, so that neither that buffer nor the window the peer sees is changed.
// Returns what it set: 0 when it set nothing (a batch for a local socket, a
// refusal, or Windows, whose TCP has no such setting), 1 for bytes one by one.
int socket_read_batch(uint64_t socket, int bytes);

// How many bytes wait to be read on the socket; -1 when that cannot be told.
long socket_bytes_waiting(uint64_t socket);

// Which socket a descriptor refers to, so that a descriptor closed and reused
// meanwhile is never mistaken for it.
struct socket_identity {
    uint64_t socket;
    bool known;      // the socket could be identified
    uint64_t first;  // POSIX: device; Windows: local address and port
    uint64_t second; // POSIX: inode; Windows: peer address and port
};
socket_identity socket_identify(uint64_t socket);

// Shuts the socket down in both directions, so that every wait on it ends and
// its reads see the end; only while it is still the socket identified. The
// descriptor stays open for its owner to close. True when it was shut down.
bool socket_cut(const socket_identity* identity);
