// The waits of the library on a connection's socket: the thread's deadline,
// the action while the socket stays quiet, a socket that is ready, and the
// reads of a large result in batches.
#include "client/connection_waits.h"
#include "platform/socket_control.h"
#include "platform/socket_wait.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <thread>

#include "tcp_pair.h"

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
        end_result_reads(false);
        set_wait_deadline(0);
        set_wait_limits(0, 0);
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

// Fills the socket's send buffer, so that a wait to write finds no room.
void fill(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {}
    fcntl(fd, F_SETFL, flags);
}

// read-timeout and write-timeout: each wait on its own is limited, by the
// direction it waits for; the thread's deadline is not touched.
TEST_F(ConnectionWaits, ReadAndWriteLimitsEndEachQuietWait) {
    socket_pair pair;
    set_wait_limits(1, 2);
    for (int wait = 0; wait < 2; ++wait) {
        SCOPED_TRACE(wait);
        const int64_t start = monotonic_ms();
        errno = 0;
        EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, -1), 0);
        EXPECT_EQ(errno, ETIMEDOUT);
        const int64_t took = monotonic_ms() - start;
        EXPECT_GE(took, 990) << "each wait gets the whole limit";
        EXPECT_LT(took, 1900) << "the read limit, not the write limit";
        EXPECT_FALSE(wait_deadline_passed());
    }
    // Room to write: at once, whatever the limit.
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), false, -1), 1);
    fill(pair.ends[0]);
    const int64_t start = monotonic_ms();
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), false, -1), 0);
    EXPECT_GE(monotonic_ms() - start, 1990);
    // A deadline before the limit ends the wait first, and says so.
    set_wait_deadline(monotonic_ms() + 200);
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, -1), 0);
    EXPECT_TRUE(wait_deadline_passed());
}

TEST(EarlierDeadline, ZeroIsNone) {
    EXPECT_EQ(earlier_deadline(0, 0), 0);
    EXPECT_EQ(earlier_deadline(0, 7), 7);
    EXPECT_EQ(earlier_deadline(7, 0), 7);
    EXPECT_EQ(earlier_deadline(5, 7), 5);
    EXPECT_EQ(earlier_deadline(7, 5), 5);
}

// Data trickling in, every wait short: the action still runs, at the latest
// its time after the first wait since it last ran.
TEST_F(ConnectionWaits, IdleActionRunsWhileDataTrickles) {
    socket_pair pair;
    set_wait_idle(count_idle, 400);
    std::thread trickle([&] {
        for (int i = 0; i < 12; ++i) {
            // The pace of the input itself: the action is due by the clock.
            usleep(100 * 1000);
            ASSERT_EQ(write(pair.ends[1], "x", 1), 1);
        }
    });
    const int64_t start = monotonic_ms();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.ends[0]), true, -1), 1);
        char byte;
        ASSERT_EQ(read(pair.ends[0], &byte, 1), 1);
    }
    trickle.join();
    const int64_t took = monotonic_ms() - start;
    EXPECT_GE(idle_calls, 2) << took << " ms";
    EXPECT_LE(idle_calls, took / 400 + 1) << took << " ms";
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

// ---- A large result read in batches ----

// The waits of a result until its reads go in batches: one byte each time,
// read at once, as packets that keep coming.
void wait_until_batched(const tcp_pair& pair) {
    for (int i = 0; i < waits_before_batches; ++i) {
        ASSERT_EQ(write(pair.server, "x", 1), 1);
        ASSERT_EQ(wait_on_connection(static_cast<uint64_t>(pair.client), true, -1), 1);
        char byte;
        ASSERT_EQ(read(pair.client, &byte, 1), 1);
    }
}

int read_batch(const tcp_pair& pair) {
    return socket_option(pair.client, SOL_SOCKET, SO_RCVLOWAT);
}

TEST_F(ConnectionWaits, AResultThatKeepsTheReaderWaitingIsReadInBatches) {
    tcp_pair pair;
    begin_result_reads(static_cast<uint64_t>(pair.client));
    for (int i = 1; i < waits_before_batches; ++i) {
        ASSERT_EQ(write(pair.server, "x", 1), 1);
        ASSERT_EQ(wait_on_connection(static_cast<uint64_t>(pair.client), true, -1), 1);
        char byte;
        ASSERT_EQ(read(pair.client, &byte, 1), 1);
        EXPECT_EQ(read_batch(pair), 1) << "a small result is read as it comes";
    }
    ASSERT_EQ(write(pair.server, "x", 1), 1);
    ASSERT_EQ(wait_on_connection(static_cast<uint64_t>(pair.client), true, -1), 1);
    char byte;
    ASSERT_EQ(read(pair.client, &byte, 1), 1);
    EXPECT_GT(read_batch(pair), 1);
    // One byte alone no longer wakes a wait on the socket.
    ASSERT_EQ(write(pair.server, "y", 1), 1);
    EXPECT_EQ(wait_for_socket(static_cast<uint64_t>(pair.client), true, 100), 0);
    end_result_reads(true);
    EXPECT_EQ(read_batch(pair), 1) << "the next statement's reads are byte by byte";
    EXPECT_EQ(wait_for_socket(static_cast<uint64_t>(pair.client), true, 0), 1);
}

// The last packet of a result is smaller than a batch: the wait still ends
// with it, within its window and not at the read limit, and the reads stay
// in batches.
TEST_F(ConnectionWaits, ATailSmallerThanABatchEndsTheWait) {
    tcp_pair pair;
    begin_result_reads(static_cast<uint64_t>(pair.client));
    wait_until_batched(pair);
    ASSERT_GT(read_batch(pair), 1);
    set_wait_limits(10, 0);
    ASSERT_EQ(write(pair.server, "tail", 4), 4);
    ASSERT_TRUE(
        eventually([&] { return socket_bytes_waiting(static_cast<uint64_t>(pair.client)) == 4; }));
    ASSERT_EQ(wait_for_socket(static_cast<uint64_t>(pair.client), true, 0), 0)
        << "the kernel holds the wake for a batch";
    const int64_t start = monotonic_ms();
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.client), true, -1), 1);
    EXPECT_LT(monotonic_ms() - start, 5000);
    EXPECT_GT(read_batch(pair), 1) << "bytes came: the reads stay in batches";
}

// A peer that keeps the reader waiting a whole window sends slowly: its
// bytes are read as they come, until the result keeps the reader waiting
// again, and the wait ends at its first byte.
TEST_F(ConnectionWaits, AQuietWindowAsksForBytesOneByOne) {
    tcp_pair pair;
    begin_result_reads(static_cast<uint64_t>(pair.client));
    wait_until_batched(pair);
    ASSERT_GT(read_batch(pair), 1);
    set_wait_limits(10, 0);
    // The byte comes once the wait has given the batch up; a wait that keeps
    // it ends at the read limit.
    std::thread late([&] {
        EXPECT_TRUE(eventually([&] { return read_batch(pair) == 1; }));
        ASSERT_EQ(write(pair.server, "z", 1), 1);
    });
    EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.client), true, -1), 1);
    late.join();
    EXPECT_EQ(read_batch(pair), 1);
    char byte;
    ASSERT_EQ(read(pair.client, &byte, 1), 1);
    wait_until_batched(pair);
    EXPECT_GT(read_batch(pair), 1) << "batches again once the result keeps the reader waiting";
}

// Only the reads of the result's own socket count, on the thread that reads
// it; a socket closed meanwhile is left alone.
TEST_F(ConnectionWaits, OnlyTheResultsOwnReadsGoInBatches) {
    tcp_pair pair;
    tcp_pair other;
    begin_result_reads(static_cast<uint64_t>(pair.client));
    for (int i = 0; i < 2 * waits_before_batches; ++i) {
        ASSERT_EQ(write(other.server, "x", 1), 1);
        ASSERT_EQ(wait_on_connection(static_cast<uint64_t>(other.client), true, -1), 1);
        char byte;
        ASSERT_EQ(read(other.client, &byte, 1), 1);
        EXPECT_EQ(wait_on_connection(static_cast<uint64_t>(pair.client), false, -1), 1);
    }
    EXPECT_EQ(socket_option(other.client, SOL_SOCKET, SO_RCVLOWAT), 1);
    EXPECT_EQ(read_batch(pair), 1) << "waits to write do not count";
    std::thread reader([&] { wait_until_batched(pair); });
    reader.join();
    EXPECT_EQ(read_batch(pair), 1) << "another thread's waits do not count";
    wait_until_batched(pair);
    ASSERT_GT(read_batch(pair), 1);
    end_result_reads(false);
    EXPECT_GT(read_batch(pair), 1);
}

} // namespace
#endif
