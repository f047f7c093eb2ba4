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
#include <ctime>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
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
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("bench_pty: wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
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

    double wall = static_cast<double>(end.tv_sec - start.tv_sec) +
                  static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    double user = static_cast<double>(usage.ru_utime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    double sys = static_cast<double>(usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    printf("%.6f %.6f %.6f %ld %d %zu\n", wall, user, sys, usage.ru_maxrss, code, received);
    return 0;
}
