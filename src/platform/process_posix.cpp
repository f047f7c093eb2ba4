#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <unistd.h>

#include "platform/terminal.h"

namespace {

// Signals whose default action ends the process and that come from outside
// it. Faults (SIGSEGV, SIGBUS, ...) are left to their defaults and to the
// sanitizers' own handlers. SIGINT has a handler of its own.
constexpr int guarded_signals[] = {SIGHUP,  SIGQUIT,   SIGTERM, SIGALRM,   SIGUSR1,
                                   SIGUSR2, SIGPIPE,   SIGPROF, SIGVTALRM, SIGXCPU,
                                   SIGXFSZ, SIGSTKFLT, SIGIO,   SIGPWR};

volatile sig_atomic_t recording = 0; // 1: Ctrl+C is recorded, not fatal
volatile sig_atomic_t resumed = 0;   // 1: went on from a stop since the last drain
volatile sig_atomic_t resized = 0;   // 1: the window changed its size since the last drain

void (*volatile ending_action)() = nullptr; // set_ending_action's

int wake_pipe[2] = {-1, -1};  // main thread's waits
int watch_pipe[2] = {-1, -1}; // the statement stopper's wait

void poke(int fd) {
    if (fd < 0) return;
    char byte = 1;
    ssize_t written = write(fd, &byte, 1);
    (void)written; // a full pipe is already readable
}

void drain(int fd) {
    char bytes[64];
    while (read(fd, bytes, sizeof bytes) > 0) {}
}

// The ending action, unless output can take nothing more.
void run_ending_action(int signal_number) {
    void (*action)() = ending_action;
    if (action != nullptr && signal_number != SIGPIPE && signal_number != SIGXFSZ) action();
}

// Ends the process by `signal_number` with its default action. Only
// async-signal-safe calls.
[[noreturn]] void die_by(int signal_number) {
    run_ending_action(signal_number);
    terminal_restore();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    raise(signal_number);
    // Within a handler the signal is blocked: let it through now.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signal_number);
}

void on_ending_signal(int signal_number) {
    run_ending_action(signal_number);
    terminal_restore();
    // SA_RESETHAND has put the default action back, and the signal stays
    // blocked until this handler returns: then it ends the process.
    raise(signal_number);
}

void on_interrupt(int) {
    if (!recording || process_detail::interrupt_recorded) die_by(SIGINT);
    int saved_errno = errno;
    process_detail::interrupt_recorded = true;
    poke(watch_pipe[1]);
    poke(wake_pipe[1]);
    errno = saved_errno;
}

void on_stop(int) {
    int saved_errno = errno;
    // The shell gets the terminal as it was; the stop itself is the default
    // action, let through while the terminal is put back.
    terminal_suspend();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
    raise(SIGTSTP);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr); // stops here until SIGCONT
    sigprocmask(SIG_BLOCK, &set, nullptr);
    action.sa_handler = on_stop;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTSTP, &action, nullptr);
    terminal_resume();
    resumed = 1;
    poke(wake_pipe[1]);
    errno = saved_errno;
}

void on_resize(int) {
    int saved_errno = errno;
    resized = 1;
    poke(wake_pipe[1]);
    errno = saved_errno;
}

bool make_pipe(int fds[2]) {
    return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
}

// Installs `handler` for `signal_number` unless the parent ignores it.
bool guard(int signal_number, void (*handler)(int), int flags) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) return false;
    // nohup and background jobs ignore some signals on purpose.
    if (current.sa_handler == SIG_IGN) return true;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    return sigaction(signal_number, &action, nullptr) == 0;
}

} // namespace

std::atomic<bool> process_detail::interrupt_recorded{false};

void set_ending_action(void (*action)()) {
    ending_action = action;
}

bool make_undumpable() {
    const rlimit no_core{0, 0};
    bool done = setrlimit(RLIMIT_CORE, &no_core) == 0;
#if defined(__linux__)
    done = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && done;
#endif
    return done;
}

void binary_standard_streams() {}

bool open_missing_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        // open() takes the lowest free descriptor, which is this one.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) return false;
    }
    return true;
}

// argv is what /proc/PID/cmdline and ps read: the caller wipes it.
void hide_command_line_argument(char* const*, int) {}

bool install_signal_guards() {
    bool all = make_pipe(wake_pipe) && make_pipe(watch_pipe);
    // glibc defines SA_RESETHAND as an unsigned 0x80000000; sa_flags is an int.
    for (int signal_number : guarded_signals)
        if (!guard(signal_number, on_ending_signal, static_cast<int>(SA_RESETHAND))) all = false;
    // SA_RESTART: a press must not break the client library's reads.
    if (!guard(SIGINT, on_interrupt, SA_RESTART)) all = false;
    if (!guard(SIGTSTP, on_stop, SA_RESTART)) all = false;
    if (!guard(SIGWINCH, on_resize, SA_RESTART)) all = false;
    return all;
}

void interrupts_recorded(bool recorded) {
    recording = recorded ? 1 : 0;
}

void interrupt_clear() {
    process_detail::interrupt_recorded = false;
}

void end_by_interrupt() {
    die_by(SIGINT);
}

int wake_fd() {
    return wake_pipe[0];
}

unsigned wake_drain() {
    if (wake_pipe[0] >= 0) drain(wake_pipe[0]);
    unsigned what = (resumed != 0 ? wake_resumed : 0) | (resized != 0 ? wake_resized : 0);
    resumed = 0;
    resized = 0;
    return what;
}

bool interrupt_watch_ready() {
    return watch_pipe[0] >= 0;
}

bool interrupt_watch_wait() {
    for (;;) {
        pollfd p{watch_pipe[0], POLLIN, 0};
        if (poll(&p, 1, -1) >= 0) break;
        if (errno != EINTR) return false;
    }
    drain(watch_pipe[0]);
    return true;
}
