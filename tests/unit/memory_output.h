// A fixture that sends the output layer into a memory file for the test, with
// no conversion active, and back to standard output afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#else
#include <sys/mman.h>
#endif

#include "console/conversion.h"
#include "console/output.h"

class MemoryOutput : public ::testing::Test {
  protected:
    int fd = -1;
    off_t read_at = 0;

    void SetUp() override {
        active_table = nullptr;
#ifdef _WIN32
        // A temporary file that is gone once closed.
        fd = _open("sqlcon-unit-output.tmp",
                   _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_TEMPORARY, 0600);
#else
        fd = memfd_create("output", 0);
#endif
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
#ifdef _WIN32
            // No pread: read at the offset, then go on writing at the end.
            _lseek(fd, static_cast<long>(read_at), SEEK_SET);
            ssize_t n = read(fd, chunk, sizeof chunk);
            _lseek(fd, 0, SEEK_END);
#else
            ssize_t n = pread(fd, chunk, sizeof chunk, read_at);
#endif
            if (n <= 0) break;
            bytes.append(chunk, static_cast<size_t>(n));
            read_at += static_cast<off_t>(n);
        }
        return bytes;
    }
};
