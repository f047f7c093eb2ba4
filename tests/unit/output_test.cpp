// When the output buffer writes its bytes out: at each line end at a terminal,
// only in blocks and on a flush when redirected.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "console/output.h"

namespace {

class OutputBuffer : public ::testing::Test {
  protected:
    int fd = -1;

    void SetUp() override {
        fd = memfd_create("output", 0);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        output_init_stdout();
        close(fd);
    }

    // What has reached the file so far, without flushing.
    std::string in_file() {
        std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
        if (!bytes.empty()) {
            EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        }
        return bytes;
    }
};

TEST_F(OutputBuffer, TerminalWritesOutAtEachLineEnd) {
    output_init(fd, true);
    output_text("Connect to: ");
    EXPECT_EQ(in_file(), "") << "a partial line waits for the flush before a read";
    output_char('\n');
    EXPECT_EQ(in_file(), "Connect to: \n");
    output_bytes("id ", 3);
    output_unsigned(42);
    EXPECT_EQ(in_file(), "Connect to: \n");
    output_text(" done\n\n>");
    EXPECT_EQ(in_file(), "Connect to: \nid 42 done\n\n>") << "a text holding a line end";
    output_text("more");
    output_flush();
    EXPECT_EQ(in_file(), "Connect to: \nid 42 done\n\n>more");
}

TEST_F(OutputBuffer, RedirectedWritesInBlocksAndKeepsOrder) {
    output_init(fd, false);
    std::string expected;
    for (int i = 0; i < 100; ++i) {
        output_text("line\n");
        expected += "line\n";
    }
    EXPECT_EQ(in_file(), "") << "lines are held until the buffer fills or is flushed";
    // Past the capacity, whole blocks go out; nothing is lost or reordered.
    const std::string big(output_capacity + 1000, 'x');
    output_bytes(big.data(), big.size());
    output_char('\n');
    expected += big + "\n";
    EXPECT_LT(in_file().size(), expected.size());
    EXPECT_EQ(in_file(), expected.substr(0, in_file().size()));
    output_flush();
    EXPECT_EQ(in_file(), expected);
}

// Standard error of this process captured in a memory file while a test runs.
class CapturedStderr {
  public:
    CapturedStderr() : file(memfd_create("stderr", 0)), saved(dup(STDERR_FILENO)) {
        dup2(file, STDERR_FILENO);
    }
    ~CapturedStderr() {
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(file);
    }
    std::string text() {
        std::string bytes(static_cast<size_t>(lseek(file, 0, SEEK_END)), '\0');
        if (!bytes.empty()) {
            EXPECT_EQ(pread(file, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        }
        return bytes;
    }

  private:
    int file;
    int saved;
};

struct failing_output_case {
    const char* name;
    bool broken_pipe; // else /dev/full
    int status;
    const char* message;
};

void PrintTo(const failing_output_case& c, std::ostream* os) {
    *os << c.name;
}

class FailingOutput : public ::testing::TestWithParam<failing_output_case> {};

// The first failed write ends the output for good: it is told once (not for a
// reader that went away), nothing more is written, and the run ends in failure.
TEST_P(FailingOutput, EndsTheOutputAndTheRunFails) {
    const failing_output_case& c = GetParam();
    signal(SIGPIPE, SIG_IGN);
    int fd = -1;
    int pipe_fds[2] = {-1, -1};
    if (c.broken_pipe) {
        ASSERT_EQ(pipe(pipe_fds), 0);
        close(pipe_fds[0]);
        fd = pipe_fds[1];
    } else {
        fd = open("/dev/full", O_WRONLY);
        ASSERT_GE(fd, 0);
    }
    CapturedStderr errors;
    output_init(fd, false);
    output_text("before\n");
    EXPECT_FALSE(output_failed()) << "nothing was written yet";
    EXPECT_FALSE(output_flush());
    EXPECT_TRUE(output_failed());
    output_text("after\n");
    EXPECT_FALSE(output_flush());
    output_cell("x", 1, 3);
    // The row loop's own path sees the failure too: it writes nothing and says so.
    const char* values[1] = {"x"};
    const unsigned long lengths[1] = {1};
    const size_t widths[1] = {3};
    EXPECT_FALSE(output_row(output_rows_for(widths, 1), values, lengths));
    EXPECT_EQ(output_finish(0), c.status);
    EXPECT_EQ(errors.text(), c.message) << "one report, at the first failure";
    output_init_stdout();
    signal(SIGPIPE, SIG_DFL);
}

const failing_output_case failing_output_cases[] = {
    {"disk_full", false, 1, "sqlcon: write error: No space left on device\n"},
    {"reader_gone", true, 141, ""},
};

INSTANTIATE_TEST_SUITE_P(Output, FailingOutput, ::testing::ValuesIn(failing_output_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(OutputFinish, KeepsTheStatusWhenAllWasWritten) {
    int fd = memfd_create("finish", 0);
    ASSERT_GE(fd, 0);
    int copy = dup(fd);
    output_init(copy, false);
    output_text("all of it");
    EXPECT_EQ(output_finish(7), 7);
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 9);
    EXPECT_EQ(fcntl(copy, F_GETFD), -1) << "the output is closed at the end";
    close(fd);
    output_init_stdout();
}

} // namespace
