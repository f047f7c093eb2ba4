// The kernel's limits on a connection's socket, and the shutdown that ends a
// statement's waits: only of the very socket that was identified.
#include "platform/socket_control.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tcp_pair.h"

namespace {

// Three unanswered probes 10 s apart after 30 s of idling make 60 s, the same bound as
// TCP_USER_TIMEOUT's 60000 ms, which covers sent data that is never acknowledged.
TEST(SocketControl, KeepaliveFindsADeadPeerWithinAMinute) {
    tcp_pair pair;
    ASSERT_TRUE(socket_keep_alive(static_cast<uint64_t>(pair.client)));
    EXPECT_EQ(socket_option(pair.client, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(socket_option(pair.client, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(socket_option(pair.client, IPPROTO_TCP, TCP_KEEPINTVL), 10);
    EXPECT_EQ(socket_option(pair.client, IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_EQ(socket_option(pair.client, IPPROTO_TCP, TCP_USER_TIMEOUT), 60000);
}

TEST(SocketControl, ALocalSocketIsLeftAlone) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // Success here means nothing had to be done: the call returns true, yet the option below still
    // reads 0.
    EXPECT_TRUE(socket_keep_alive(static_cast<uint64_t>(ends[0])));
    EXPECT_EQ(socket_option(ends[0], SOL_SOCKET, SO_KEEPALIVE), 0);
    close(ends[0]);
    close(ends[1]);
    // Nothing may open a descriptor between the closes and this call, or the number could name a
    // live socket again.
    EXPECT_FALSE(socket_keep_alive(static_cast<uint64_t>(ends[0]))) << "a closed descriptor";
}

// A batch never grows the receive buffer: the kernel would clamp the window
// the peer sees to the batch.
TEST(SocketControl, ReadBatchStaysWithinAQuarterOfTheReceiveBuffer) {
    tcp_pair pair;
    const int wanted = 16384;
    ASSERT_EQ(setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted), 0);
    // Linux doubles the size asked for, so the limit is taken from what the kernel reports: a
    // buffer of 32768 allows a batch of at most 8192, far below the 131072 requested.
    const int buffer = socket_option(pair.client, SOL_SOCKET, SO_RCVBUF);
    const int batch = socket_read_batch(static_cast<uint64_t>(pair.client), 128 * 1024);
    EXPECT_GT(batch, 1);
    EXPECT_LE(batch, buffer / 4);
    EXPECT_EQ(socket_option(pair.client, SOL_SOCKET, SO_RCVLOWAT), batch);
    EXPECT_EQ(socket_option(pair.client, SOL_SOCKET, SO_RCVBUF), buffer);

    // A batch of 1 lowers the mark again; left high, it would keep a blocking reader asleep over a
    // short answer.
    EXPECT_EQ(socket_read_batch(static_cast<uint64_t>(pair.client), 1), 1);
    EXPECT_EQ(socket_option(pair.client, SOL_SOCKET, SO_RCVLOWAT), 1);

    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    EXPECT_EQ(socket_read_batch(static_cast<uint64_t>(ends[0]), 128 * 1024), 0)
        << "a local socket wakes its reader at the first byte whatever is set";
    EXPECT_EQ(socket_option(ends[0], SOL_SOCKET, SO_RCVLOWAT), 1);
    close(ends[0]);
    close(ends[1]);
}

TEST(SocketControl, BytesWaitingAreCounted) {
    tcp_pair pair;
    EXPECT_EQ(socket_bytes_waiting(static_cast<uint64_t>(pair.client)), 0);
    ASSERT_EQ(write(pair.server, "abc", 3), 3);
    pollfd readable{pair.client, POLLIN, 0};
    // Loopback delivery may lag behind the write, so the count is read only once the socket is
    // readable.
    ASSERT_EQ(poll(&readable, 1, 5000), 1);
    EXPECT_EQ(socket_bytes_waiting(static_cast<uint64_t>(pair.client)), 3);
    EXPECT_EQ(socket_bytes_waiting(static_cast<uint64_t>(-1)), -1);
}

// The descriptor of the identified socket is closed and taken by another
// socket: that one is never shut down.
TEST(SocketControl, CutShutsDownOnlyTheSocketIdentified) {
    tcp_pair first;
    const socket_identity identity = socket_identify(static_cast<uint64_t>(first.client));
    ASSERT_TRUE(identity.known);
    tcp_pair second;
    // Both numbers now name the second connection's socket, and the first client's socket is
    // closed. The descriptor number alone would still match the identity.
    ASSERT_EQ(dup2(second.client, first.client), first.client);
    EXPECT_FALSE(socket_cut(&identity));
    // MSG_NOSIGNAL turns a wrongly cut socket into a failed assertion instead of a SIGPIPE that
    // kills the test run.
    ASSERT_EQ(send(second.client, "x", 1, MSG_NOSIGNAL), 1) << "the other socket still works";

    const socket_identity now = socket_identify(static_cast<uint64_t>(second.client));
    EXPECT_TRUE(socket_cut(&now));
    char byte;
    // The byte sent before the cut still arrives, then the end. Shutdown acts on the socket
    // itself, so the duplicate descriptor does not hold the end back.
    EXPECT_EQ(read(second.server, &byte, 1), 1);
    EXPECT_EQ(read(second.server, &byte, 1), 0) << "the peer sees the end";
    EXPECT_EQ(read(second.client, &byte, 1), 0) << "a read of the cut socket ends at once";

    const socket_identity closed = socket_identify(static_cast<uint64_t>(-1));
    EXPECT_FALSE(closed.known);
    EXPECT_FALSE(socket_cut(&closed));
}

} // namespace
#endif
