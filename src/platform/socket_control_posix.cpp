/*
 * Tunes, measures and shuts down sockets that callers pass as a uint64_t, narrowed to a file
 * descriptor at each use. Keep-alive and batches above one byte are set only on TCP sockets, told
 * by the family of the local address. A caller takes a snapshot with socket_identify and hands it
 * later to socket_cut, which takes a second one and shuts down only when both match.
 */
#include "platform/socket_control.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

bool set_int(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// AF_INET and AF_INET6 are TCP here; -1 when the system cannot tell.
int socket_family(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return -1;
    return address.ss_family;
}

bool is_tcp(int family) {
    return family == AF_INET || family == AF_INET6;
}

} // namespace

bool socket_keep_alive(uint64_t socket) {
    const int fd = static_cast<int>(socket);
    const int family = socket_family(fd);
    if (family < 0) return false;
    // Nothing is set on a local socket, yet this counts as success; false means a call failed.
    if (!is_tcp(family)) return true;
    // The chain stops at the first refusal, and options set before it stay in force.
    bool set = set_int(fd, SOL_SOCKET, SO_KEEPALIVE, 1) &&
               set_int(fd, IPPROTO_TCP, TCP_KEEPIDLE, keepalive_idle_s) &&
               set_int(fd, IPPROTO_TCP, TCP_KEEPINTVL, keepalive_interval_s) &&
               set_int(fd, IPPROTO_TCP, TCP_KEEPCNT, keepalive_probes);
#if defined(TCP_USER_TIMEOUT)
    set = set && set_int(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, unacknowledged_limit_ms);
#endif
    return set;
}

bool socket_waits_in_callback(uint64_t) {
    return true;
}

int socket_read_batch(uint64_t socket, int bytes) {
    const int fd = static_cast<int>(socket);
    int batch = bytes > 1 ? bytes : 1;
    // A batch of 1 skips these checks, so the mark can go back to one byte on a local socket too.
    if (batch > 1) {
        // A local socket tells itself readable at its first byte whatever is set.
        if (!is_tcp(socket_family(fd))) return 0;
        // A batch above half the buffer would make the kernel grow the buffer
        // and clamp the window to the batch.
        int buffer = 0;
        socklen_t size = sizeof buffer;
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, &size) != 0) return 0;
        // With a buffer of 131072 bytes, a request for 100000 becomes 32768; a buffer under 8
        // bytes gives 1, never 0.
        if (batch > buffer / 4) batch = buffer / 4 > 1 ? buffer / 4 : 1;
    }
    return set_int(fd, SOL_SOCKET, SO_RCVLOWAT, batch) ? batch : 0;
}

long socket_bytes_waiting(uint64_t socket) {
    int waiting = 0;
    if (ioctl(static_cast<int>(socket), FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

socket_identity socket_identify(uint64_t socket) {
    socket_identity identity{socket, false, 0, 0};
    struct stat info;
    if (fstat(static_cast<int>(socket), &info) == 0 && S_ISSOCK(info.st_mode)) {
        identity.known = true;
        identity.first = static_cast<uint64_t>(info.st_dev);
        identity.second = static_cast<uint64_t>(info.st_ino);
    }
    return identity;
}

bool socket_cut(const socket_identity* identity) {
    // Two failed snapshots both hold 0 and 0 and would compare equal, so known is checked on each
    // side.
    if (!identity->known) return false;
    const socket_identity now = socket_identify(identity->socket);
    if (!now.known || now.first != identity->first || now.second != identity->second) return false;
    return shutdown(static_cast<int>(identity->socket), SHUT_RDWR) == 0;
}
