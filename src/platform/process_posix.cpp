#include "platform/process.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace {

// Signals whose default action ends the process and that come from outside
// it. Faults (SIGSEGV, SIGBUS, ...) are left to their defaults and to the
// sanitizers' own handlers.
constexpr int guarded_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM,
                                   SIGUSR1, SIGUSR2, SIGPIPE,   SIGPROF, SIGVTALRM,
                                   SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGIO,   SIGPWR};

void on_ending_signal(int signal_number) {
    terminal_restore();
    // SA_RESETHAND has put the default action back, and the signal stays
    // blocked until this handler returns: then it ends the process.
    raise(signal_number);
}

} // namespace

bool open_missing_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        // open() takes the lowest free descriptor, which is this one.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd) return false;
    }
    return true;
}

bool install_signal_guards() {
    bool all = true;
    for (int signal_number : guarded_signals) {
        struct sigaction current {};
        if (sigaction(signal_number, nullptr, &current) != 0) {
            all = false;
            continue;
        }
        // nohup and background jobs ignore some signals on purpose.
        if (current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        if (sigaction(signal_number, &action, nullptr) != 0) all = false;
    }
    return all;
}
