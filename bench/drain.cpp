// Runs one child with standard input from a file and standard output and error
// on a pseudo-terminal whose other side this launcher drains as fast as it can,
// as a terminal would, and reports what the child cost, as one line: "wall_s
// user_s sys_s maxrss_kib status bytes". The last bytes the terminal received
// go to TAIL_FILE, for the caller to check.
//
//   bench_pty STDIN_FILE TAIL_FILE PROGRAM [ARGS...]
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
    if (argc < 4) {
        fprintf(stderr, "usage: bench_pty STDIN_FILE TAIL_FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        perror("bench_pty: open");
        return 2;
    }
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        perror("bench_pty: openpty");
        return 2;
    }
    child_cost cost;
    cost_start(&cost);
    pid_t pid = fork();
    if (pid < 0) {
        perror("bench_pty: fork");
        return 2;
    }
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(in, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(slave);
        close(master);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    close(slave);
    char chunk[1 << 16];
    for (;;) {
        ssize_t n = read(master, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // EIO: every slave descriptor is closed
        for (ssize_t i = 0; i < n; ++i)
            tail[(received + static_cast<size_t>(i)) % tail_size] = chunk[i];
        received += static_cast<size_t>(n);
    }
    if (!cost_wait(&cost, pid, "bench_pty")) return 2;
    close(master); // only now: a hang-up before the child ended would signal it

    FILE* out = fopen(argv[2], "wb");
    if (out == nullptr) {
        perror("bench_pty: tail file");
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
