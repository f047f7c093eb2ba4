// The waits of the library on a connection's socket: the thread's deadline,
// the action while the socket stays quiet, and a socket that is ready.
#include "client/connection_waits.h"
#include "platform/socket_wait.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

struct socket_pair {
    int ends[2] = {-1, -1};
    socket_pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0); }
    ~socket_pair() {
        close(ends[0]);
        close(ends[1]);
    }
};

int idle_calls = 0;
void count_idle() {
    ++idle_calls;
}

struct ConnectionWaits : ::testing::Test {
    void TearDown() override {
        set_wait_deadline(0);
        set_wait_idle(nullptr, 0);
        idle_calls = 0;
    }
};

TEST_F(ConnectionWaits, ReadySocketReturnsAtOnce) {
    socket_pair pair;
    ASSERT_EQ(write(pair.ends[1], "x", 1), 1);
    set_wait_deadline(monotonic_ms() + 5000);
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, 0), 1);
    EXPECT_FALSE(wait_deadline_passed());
    // Writable at once, whatever the library's own limit says.
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), false, 1), 1);
}

TEST_F(ConnectionWaits, DeadlineEndsAQuietWaitWhateverTheLibraryAsks) {
    socket_pair pair;
    const int64_t start = monotonic_ms();
    set_wait_deadline(start + 300);
    // The library's own limit (here "none") does not stretch the deadline.
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, -1), 0);
    const int64_t took = monotonic_ms() - start;
    EXPECT_GE(took, 290);
    EXPECT_LT(took, 3000);
    EXPECT_TRUE(wait_deadline_passed());
    // A deadline already passed ends the next wait at once.
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, 1000), 0);
    set_wait_deadline(0);
    EXPECT_FALSE(wait_deadline_passed());
}

TEST_F(ConnectionWaits, LibraryLimitIsNotUsed) {
    // The TLS layer hands over seconds as milliseconds: 30 must not end the wait.
    socket_pair pair;
    std::thread late([&] {
        usleep(200 * 1000);
        ASSERT_EQ(write(pair.ends[1], "x", 1), 1);
    });
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, 30), 1);
    late.join();
}

TEST_F(ConnectionWaits, IdleActionRunsOnceWhileQuiet) {
    socket_pair pair;
    set_wait_idle(count_idle, 100);
    std::thread late([&] {
        usleep(700 * 1000);
        ASSERT_EQ(write(pair.ends[1], "x", 1), 1);
    });
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, -1), 1);
    late.join();
    EXPECT_EQ(idle_calls, 1);
    // Data waiting: no idle action at all.
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, -1), 1);
    EXPECT_EQ(idle_calls, 1);
}

TEST_F(ConnectionWaits, DeadlineBeforeIdleMomentSkipsTheAction) {
    socket_pair pair;
    set_wait_idle(count_idle, 5000);
    set_wait_deadline(monotonic_ms() + 100);
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, -1), 0);
    EXPECT_EQ(idle_calls, 0);
}

TEST_F(ConnectionWaits, SettingsBelongToTheThread) {
    socket_pair pair;
    set_wait_deadline(monotonic_ms() + 100);
    set_wait_idle(count_idle, 10);
    std::thread other([&] {
        // Another thread's wait has neither the deadline nor the idle action.
        std::thread late([&] {
            usleep(300 * 1000);
            ASSERT_EQ(write(pair.ends[1], "x", 1), 1);
        });
        EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, -1), 1);
        late.join();
        EXPECT_FALSE(wait_deadline_passed());
    });
    other.join();
    EXPECT_EQ(idle_calls, 0);
}

} // namespace
#endif
