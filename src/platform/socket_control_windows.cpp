/*
 * Gives the socket controls through Winsock, where a connection is recognised by its two
 * addresses. socket_identify folds the local and the peer address into one number each; socket_cut
 * folds them again and shuts down only when both agree with the earlier pair. Read batching is not
 * offered here.
 */
#include "platform/socket_control.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <cerrno>

namespace {

// A local or peer address with its port, folded into one number (FNV-1a).
bool address_key(SOCKET s, bool peer, uint64_t* key) {
    sockaddr_storage address{};
    int length = sizeof address;
    sockaddr* at = reinterpret_cast<sockaddr*>(&address);
    // getpeername fails on a socket with no peer, so such a socket is never marked as known.
    if ((peer ? getpeername(s, at, &length) : getsockname(s, at, &length)) != 0) return false;
    // Only the bytes that the call reported in length are folded in, not the zeroed rest of the
    // storage.
    uint64_t folded = 14695981039346656037ULL;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address);
    for (int i = 0; i < length; ++i)
        folded = (folded ^ bytes[i]) * 1099511628211ULL;
    *key = folded;
    return true;
}

} // namespace

bool socket_keep_alive(uint64_t socket) {
    const SOCKET s = static_cast<SOCKET>(socket);
    sockaddr_storage address{};
    int length = sizeof address;
    if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return true;
    // Windows sends its own fixed number of probes (10) at this interval.
    tcp_keepalive values{1, keepalive_idle_s * 1000UL, keepalive_interval_s * 1000UL};
    // WSAIoctl needs a place for the byte count when no OVERLAPPED is passed, though nothing reads
    // it here.
    DWORD returned = 0;
    return WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
                    nullptr) == 0;
}

bool socket_waits_in_callback(uint64_t socket) {
    u_long non_blocking = 1;
    // FIONBIO is an unsigned code that ioctlsocket takes as a long.
    if (ioctlsocket(static_cast<SOCKET>(socket), static_cast<long>(FIONBIO), &non_blocking) == 0)
        return true;
    // Winsock reports errors through WSAGetLastError and not errno, so a value is put there by
    // hand.
    errno = EIO;
    return false;
}

// 0 tells the caller that no batch was set.
int socket_read_batch(uint64_t, int) {
    return 0;
}

long socket_bytes_waiting(uint64_t socket) {
    u_long waiting = 0;
    // FIONREAD is an unsigned code that ioctlsocket takes as a long.
    if (ioctlsocket(static_cast<SOCKET>(socket), static_cast<long>(FIONREAD), &waiting) != 0)
        return -1;
    return static_cast<long>(waiting);
}

socket_identity socket_identify(uint64_t socket) {
    socket_identity identity{socket, false, 0, 0};
    const SOCKET s = static_cast<SOCKET>(socket);
    // When only the peer lookup fails, first is already filled in, so neither number counts unless
    // known is true.
    identity.known =
        address_key(s, false, &identity.first) && address_key(s, true, &identity.second);
    return identity;
}

bool socket_cut(const socket_identity* identity) {
    if (!identity->known) return false;
    const socket_identity now = socket_identify(identity->socket);
    if (!now.known || now.first != identity->first || now.second != identity->second) return false;
    return shutdown(static_cast<SOCKET>(identity->socket), SD_BOTH) == 0;
}
