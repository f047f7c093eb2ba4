// A fixture that sends the output layer into a memory file for the test, with
// no conversion active, and back to standard output afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "console/conversion.h"
#include "console/output.h"

class MemoryOutput : public ::testing::Test {
  protected:
    int fd = -1;
    off_t read_at = 0;

    void SetUp() override {
        active_table = nullptr;
        fd = memfd_create("output", 0);
        ASSERT_GE(fd, 0);
        output_init(fd, false);
    }

    void TearDown() override {
        output_init_stdout();
        close(fd);
        active_table = nullptr;
    }

    // Everything written since the last call, after a flush.
    std::string written() {
        output_flush();
        std::string bytes;
        char chunk[4096];
        for (;;) {
            ssize_t n = pread(fd, chunk, sizeof chunk, read_at);
            if (n <= 0) break;
            bytes.append(chunk, static_cast<size_t>(n));
            read_at += n;
        }
        return bytes;
    }
};
