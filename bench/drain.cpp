// Runs one child with standard input from a file and standard output on a pipe
// or a pseudo-terminal whose other side this launcher drains as fast as it
// can, as a reader or a terminal would, and reports what the child cost, as
// one line: "wall_s user_s sys_s maxrss_kib status bytes". The last bytes
// received go to TAIL_FILE, for the caller to check. On a pseudo-terminal,
// standard error goes there too and the child has it as its controlling
// terminal.
//
//   bench_drain pipe|pty STDIN_FILE TAIL_FILE PROGRAM [ARGS...]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "child_cost.h"

namespace {

constexpr size_t tail_size = 1 << 16;
char tail[tail_size]; // the last bytes received, as a ring
size_t received = 0;

} // namespace

int main(int argc, char** argv) {
    const bool terminal = argc >= 2 && strcmp(argv[1], "pty") == 0;
    if (argc < 5 || (!terminal && strcmp(argv[1], "pipe") != 0)) {
        fprintf(stderr, "usage: bench_drain pipe|pty STDIN_FILE TAIL_FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    int in = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        perror("bench_drain: open");
        return 2;
    }
    int reader = -1, writer = -1;
    if (terminal) {
        if (openpty(&reader, &writer, nullptr, nullptr, nullptr) != 0) {
            perror("bench_drain: openpty");
            return 2;
        }
    } else {
        int ends[2];
        if (pipe(ends) != 0) {
            perror("bench_drain: pipe");
            return 2;
        }
        reader = ends[0];
        writer = ends[1];
    }
    child_cost cost;
    const pid_t pid = cost_fork(&cost, "bench_drain");
    if (pid < 0) return 2;
    if (pid == 0) {
        if (terminal) {
            setsid();
            ioctl(writer, TIOCSCTTY, 0);
            dup2(writer, 2);
        }
        dup2(in, 0);
        dup2(writer, 1);
        close(writer);
        close(reader);
        execv(argv[4], argv + 4);
        _exit(127);
    }
    close(writer);
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(reader, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // end of the pipe, or EIO: every slave descriptor is closed
        for (ssize_t i = 0; i < n; ++i)
            tail[(received + static_cast<size_t>(i)) % tail_size] = chunk[i];
        received += static_cast<size_t>(n);
    }
    if (!cost_wait(&cost, pid, "bench_drain")) return 2;
    close(reader); // only now: a hang-up before the child ended would signal it

    FILE* out = fopen(argv[3], "wb");
    if (out == nullptr) {
        perror("bench_drain: tail file");
        return 2;
    }
    size_t kept = received < tail_size ? received : tail_size;
    for (size_t i = received - kept; i < received; ++i)
        fputc(tail[i % tail_size], out);
    fclose(out);

    print_cost(cost);
    printf(" %zu\n", received);
    return 0;
}
