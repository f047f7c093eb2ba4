// Runs one child with its standard input and output redirected and reports what
// it cost, as one line: "wall_s user_s sys_s maxrss_kib status". The cost comes
// from wait4 on the child alone; this launcher is kept tiny because the kernel
// counts the pre-exec image in the child's peak RSS.
//
//   bench_spawn STDIN_FILE STDOUT_FILE PROGRAM [ARGS...]
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "child_cost.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: bench_spawn STDIN_FILE STDOUT_FILE PROGRAM [ARGS...]\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY | O_CLOEXEC);
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        perror("bench_spawn: open");
        return 2;
    }
    child_cost cost;
    const pid_t pid = cost_fork(&cost, "bench_spawn");
    if (pid < 0) return 2;
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        execv(argv[3], argv + 3);
        _exit(127);
    }
    if (!cost_wait(&cost, pid, "bench_spawn")) return 2;
    print_cost(cost);
    printf("\n");
    return 0;
}
