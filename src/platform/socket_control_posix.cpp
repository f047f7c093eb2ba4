#include "platform/socket_control.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

bool set_int(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

} // namespace

bool socket_keep_alive(uint64_t socket) {
    const int fd = static_cast<int>(socket);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
    if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return true;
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
    if (!identity->known) return false;
    const socket_identity now = socket_identify(identity->socket);
    if (!now.known || now.first != identity->first || now.second != identity->second) return false;
    return shutdown(static_cast<int>(identity->socket), SHUT_RDWR) == 0;
}
