// When the output buffer writes its bytes out: at each line end at a terminal,
// only in blocks and on a flush when redirected.
#include <gtest/gtest.h>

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

} // namespace
