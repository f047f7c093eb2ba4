// When the output buffer writes its bytes out: at each line end at a terminal,
// only in blocks and on a flush when redirected.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/mman.h>
#endif

#include "console/output.h"

namespace {

// A file in memory (on Windows a temporary file, gone once closed).
int memory_file(const char* name) {
#ifdef _WIN32
    const std::string path = std::string("sqlcon-unit-") + name + ".tmp";
    return _open(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_TEMPORARY, 0600);
#else
    return memfd_create(name, 0);
#endif
}

// What a file holds, read from its start; writing goes on at its end.
std::string file_contents(int fd) {
    std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    lseek(fd, 0, SEEK_SET);
    size_t got = 0;
    while (got < bytes.size()) {
        const auto n = read(fd, bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, bytes.size());
    lseek(fd, 0, SEEK_END);
    return bytes;
}

class OutputBuffer : public ::testing::Test {
  protected:
    int fd = -1;

    void SetUp() override {
        fd = memory_file("output");
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        output_init_stdout();
        close(fd);
    }

    // What has reached the file so far, without flushing.
    std::string in_file() { return file_contents(fd); }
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

// Rows end with output_char('\n'): the output may then go out up to there.
void output_row(const std::string& text) {
    output_bytes(text.data(), text.size());
    output_char('\n');
}

TEST_F(OutputBuffer, WritesTheWholeRowsHeldAndKeepsTheRowBegun) {
    output_init(fd, false);
    output_row("1 alice");
    output_row("2 bob");
    output_text("3 car");
    output_write_whole();
    EXPECT_EQ(in_file(), "1 alice\n2 bob\n");
    output_write_whole();
    EXPECT_EQ(in_file(), "1 alice\n2 bob\n") << "nothing whole is left to write";
    output_row("ol");
    output_row("4 dan");
    output_flush();
    EXPECT_EQ(in_file(), "1 alice\n2 bob\n3 carol\n4 dan\n");
}

// Cells that fill the buffer: what goes out ends at a row's end, so that
// output that then stops (a quiet server, a signal) never ends inside a row.
TEST_F(OutputBuffer, AFullBufferGoesOutUpToTheLastWholeRow) {
    output_init(fd, false);
    std::string expected;
    const std::string value(37, 'v');
    // A cell of a column 40 wide: the value, and spaces up to 41.
    const std::string row = value + "    " + value + "    " + value + "    \n";
    for (int rows = 0; in_file().empty(); ++rows) {
        ASSERT_LT(rows, 10000);
        for (int cell = 0; cell < 3; ++cell)
            output_cell(value.data(), value.size(), 40);
        output_char('\n');
        expected += row;
    }
    const std::string out = in_file();
    EXPECT_EQ(out.size() % row.size(), 0u) << out.size();
    EXPECT_EQ(out, expected.substr(0, out.size()));
    output_flush();
    EXPECT_EQ(in_file(), expected);
}

// The same through the row writer, whose own path writes short cells and
// the line end straight into the buffer: a row of short cells and a row too
// wide for that path alternate, and every write still ends at a row's end,
// also what a signal's ending action writes.
TEST_F(OutputBuffer, RowsOfTheRowWriterGoOutWhole) {
    output_init(fd, false);
    const size_t widths[] = {5, 20};
    const output_rows rows = output_rows_for(widths, 2);
    const std::string wide(37, 'w');
    const char* short_row[] = {"ab", "cd"};
    const unsigned long short_lengths[] = {2, 2};
    const char* wide_row[] = {"ab", wide.c_str()};
    const unsigned long wide_lengths[] = {2, 37};
    const std::string short_text = "ab    cd" + std::string(19, ' ') + "\n";
    const std::string wide_text = "ab    " + wide + " \n";
    std::string expected;
    for (int row = 0; in_file().empty(); ++row) {
        ASSERT_LT(row, 10000);
        const bool is_wide = row % 3 == 2;
        ASSERT_TRUE(output_row(rows, is_wide ? wide_row : short_row,
                               is_wide ? wide_lengths : short_lengths));
        expected += is_wide ? wide_text : short_text;
        if (row == 0) {
            // A row held alone is what the ending action writes.
            output_write_whole_at_end();
            EXPECT_EQ(in_file(), short_text);
            ASSERT_EQ(ftruncate(fd, 0), 0);
            ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
        }
    }
    const std::string out = in_file();
    EXPECT_EQ(out, expected.substr(0, out.size()));
    EXPECT_EQ(out.back(), '\n') << "a write ended inside a row";
    output_text("partial");
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    output_write_whole_at_end();
    const std::string held = in_file();
    EXPECT_EQ(held, expected.substr(out.size()));
    output_flush();
}

// What a handler that ends the process writes: the whole rows held, not the
// row begun, and it moves nothing.
TEST_F(OutputBuffer, EndingActionWritesOnlyTheWholeRowsHeld) {
    output_init(fd, false);
    output_row("1 alice");
    output_text("2 b");
    output_write_whole_at_end();
    EXPECT_EQ(in_file(), "1 alice\n");
}

// Standard error of this process captured in a memory file while a test runs.
class CapturedStderr {
  public:
    CapturedStderr() : file(memory_file("stderr")), saved(dup(STDERR_FILENO)) {
        dup2(file, STDERR_FILENO);
    }
    ~CapturedStderr() {
        dup2(saved, STDERR_FILENO);
        close(saved);
        close(file);
    }
    std::string text() { return file_contents(file); }

  private:
    int file;
    int saved;
};

struct failing_output_case {
    const char* name;
    bool broken_pipe; // else /dev/full, which Windows has no device like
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
    int fd = -1;
    int pipe_fds[2] = {-1, -1};
#ifdef _WIN32
    if (!c.broken_pipe) GTEST_SKIP() << "no device that is always full";
    ASSERT_EQ(_pipe(pipe_fds, 4096, _O_BINARY), 0);
#else
    signal(SIGPIPE, SIG_IGN);
    if (c.broken_pipe) {
        ASSERT_EQ(pipe(pipe_fds), 0);
    } else {
        fd = open("/dev/full", O_WRONLY);
        ASSERT_GE(fd, 0);
    }
#endif
    if (c.broken_pipe) {
        close(pipe_fds[0]);
        fd = pipe_fds[1];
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
#ifndef _WIN32
    signal(SIGPIPE, SIG_DFL);
#endif
}

const failing_output_case failing_output_cases[] = {
    {"disk_full", false, 1, "sqlcon: write error: No space left on device\n"},
    {"reader_gone", true, 141, ""},
};

INSTANTIATE_TEST_SUITE_P(Output, FailingOutput, ::testing::ValuesIn(failing_output_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(OutputFinish, KeepsTheStatusWhenAllWasWritten) {
    int fd = memory_file("finish");
    ASSERT_GE(fd, 0);
    int copy = dup(fd);
    output_init(copy, false);
    output_text("all of it");
    EXPECT_EQ(output_finish(7), 7);
    EXPECT_EQ(lseek(fd, 0, SEEK_END), 9);
#ifdef _WIN32
    EXPECT_EQ(_get_osfhandle(copy), -1) << "the output is closed at the end";
#else
    EXPECT_EQ(fcntl(copy, F_GETFD), -1) << "the output is closed at the end";
#endif
    close(fd);
    output_init_stdout();
}

} // namespace
