#include "console/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "console/conversion.h"

char output_buffer[output_capacity + output_slack];
size_t output_used = 0;
bool output_immediate = false;
const char output_space_block[] = "                                "
                                  "                                ";
static_assert(sizeof output_space_block == output_slack + 1);

namespace {

int output_fd = STDOUT_FILENO; // where the bytes go
bool exit_hook_registered = false;

void write_all(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(output_fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        // A closed or failing output loses what was printed; nothing to report it to.
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

void flush_at_exit() {
    output_flush();
}

} // namespace

void output_init(int fd, bool immediate) {
    output_flush();
    output_fd = fd;
    output_immediate = immediate;
    if (!exit_hook_registered) {
        exit_hook_registered = true;
        atexit(flush_at_exit);
    }
}

void output_init_stdout() {
    output_init(STDOUT_FILENO, isatty(STDOUT_FILENO) == 1);
}

void output_flush() {
    write_all(output_buffer, output_used);
    output_used = 0;
}

void output_bytes_slow(const char* bytes, size_t length) {
    output_flush();
    if (length >= output_capacity) {
        write_all(bytes, length);
        return;
    }
    memcpy(output_buffer, bytes, length);
    output_used = length;
}

void output_text(const char* text) {
    const size_t length = strlen(text);
    output_bytes(text, length);
    if (output_immediate && memchr(text, '\n', length) != nullptr) output_flush();
}

void output_spaces(size_t count) {
    while (count > output_slack) {
        output_bytes(output_space_block, output_slack);
        count -= output_slack;
    }
    output_bytes(output_space_block, count);
}

void output_repeat(char c, size_t count) {
    char block[128];
    memset(block, c, sizeof block);
    while (count > sizeof block) {
        output_bytes(block, sizeof block);
        count -= sizeof block;
    }
    output_bytes(block, count);
}

void output_unsigned(uint64_t value) {
    char digits[20];
    size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    output_bytes(digits + at, sizeof digits - at);
}

void output_signed(int64_t value) {
    if (value < 0) {
        output_char('-');
        output_unsigned(0 - static_cast<uint64_t>(value));
        return;
    }
    output_unsigned(static_cast<uint64_t>(value));
}

void output_converted(const char* text, size_t length, char* scratch, size_t size) {
    if (active_table == nullptr) {
        output_bytes(text, length);
        return;
    }
    const size_t piece = size - 1;
    while (length > 0) {
        size_t n = length < piece ? length : piece;
        memcpy(scratch, text, n);
        scratch[n] = '\0';
        convert_bytes(scratch, n);
        output_bytes(scratch, n);
        text += n;
        length -= n;
    }
}
