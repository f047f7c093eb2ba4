// The kernel's limits on a connection's socket, and the shutdown that ends a
// statement's waits: only of the very socket that was identified.
#include "platform/socket_control.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A TCP connection on 127.0.0.1: the client's end and the accepted one.
struct tcp_pair {
    int client = -1;
    int server = -1;
    tcp_pair() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
        client = socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        server = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~tcp_pair() {
        close(client);
        close(server);
    }
};

int option(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
    return value;
}

TEST(SocketControl, KeepaliveFindsADeadPeerWithinAMinute) {
    tcp_pair pair;
    ASSERT_TRUE(socket_keep_alive(static_cast<uint64_t>(pair.client)));
    EXPECT_EQ(option(pair.client, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(pair.client, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(option(pair.client, IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(option(pair.client, IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(option(pair.client, IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
}

TEST(SocketControl, ALocalSocketIsLeftAlone) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_TRUE(socket_keep_alive(static_cast<uint64_t>(ends[0])));
    EXPECT_EQ(option(ends[0], SOL_SOCKET, SO_KEEPALIVE), 0);
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(socket_keep_alive(static_cast<uint64_t>(ends[0]))) << "a closed descriptor";
}

// The descriptor of the identified socket is closed and taken by another
// socket: that one is never shut down.
TEST(SocketControl, CutShutsDownOnlyTheSocketIdentified) {
    tcp_pair first;
    const socket_identity identity = socket_identify(static_cast<uint64_t>(first.client));
    ASSERT_TRUE(identity.known);
    tcp_pair second;
    ASSERT_EQ(dup2(second.client, first.client), first.client);
    EXPECT_FALSE(socket_cut(&identity));
    ASSERT_EQ(send(second.client, "x", 1, MSG_NOSIGNAL), 1) << "the other socket still works";

    const socket_identity now = socket_identify(static_cast<uint64_t>(second.client));
    EXPECT_TRUE(socket_cut(&now));
    char byte;
    EXPECT_EQ(read(second.server, &byte, 1), 1);
    EXPECT_EQ(read(second.server, &byte, 1), 0) << "the peer sees the end";
    EXPECT_EQ(read(second.client, &byte, 1), 0) << "a read of the cut socket ends at once";

    const socket_identity closed = socket_identify(static_cast<uint64_t>(-1));
    EXPECT_FALSE(closed.known);
    EXPECT_FALSE(socket_cut(&closed));
}

} // namespace
#endif
