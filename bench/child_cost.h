// What a child of a bench launcher cost: the wall time from just before the
// fork to its end, and what wait4 reports for the child alone. Header only,
// so that each launcher stays one small program.
#pragma once

#include <cstdio>
#include <ctime>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

struct child_cost {
    timespec start{};
    timespec end{};
    rusage usage{};
    int status = 0;
};

inline void cost_start(child_cost* cost) {
    clock_gettime(CLOCK_MONOTONIC, &cost->start);
}

// Starts the clock and forks: the child's pid, 0 in the child, or -1 after a
// message naming `tool`.
inline pid_t cost_fork(child_cost* cost, const char* tool) {
    cost_start(cost);
    const pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "%s: fork: ", tool);
        perror(nullptr);
    }
    return pid;
}

// Waits for `pid`; false (and a message naming `tool`) when wait4 fails.
inline bool cost_wait(child_cost* cost, pid_t pid, const char* tool) {
    if (wait4(pid, &cost->status, 0, &cost->usage) != pid) {
        fprintf(stderr, "%s: wait4: ", tool);
        perror(nullptr);
        return false;
    }
    clock_gettime(CLOCK_MONOTONIC, &cost->end);
    return true;
}

inline double seconds(long whole, long fraction, double per_second) {
    return static_cast<double>(whole) + static_cast<double>(fraction) / per_second;
}

// "wall_s user_s sys_s maxrss_kib status", without a line end.
inline void print_cost(const child_cost& cost) {
    const double wall =
        seconds(cost.end.tv_sec - cost.start.tv_sec, cost.end.tv_nsec - cost.start.tv_nsec, 1e9);
    const double user = seconds(cost.usage.ru_utime.tv_sec, cost.usage.ru_utime.tv_usec, 1e6);
    const double sys = seconds(cost.usage.ru_stime.tv_sec, cost.usage.ru_stime.tv_usec, 1e6);
    const int code =
        WIFEXITED(cost.status) ? WEXITSTATUS(cost.status) : 128 + WTERMSIG(cost.status);
    printf("%.6f %.6f %.6f %ld %d", wall, user, sys, cost.usage.ru_maxrss, code);
}
