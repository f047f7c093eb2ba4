// The process's standard descriptors and the signals that end or stop it.
#pragma once

#include <atomic>

// Standard input, output and error carry bytes as they are: no line end is
// rewritten (Windows' text mode). Nothing to do on POSIX. Call first.
void binary_standard_streams();

// Opens /dev/null on each of fds 0, 1 and 2 that is closed, so that no file or
// socket opened later can become standard input or output. Call before
// anything else is opened. False when one could not be opened.
bool open_missing_standard_fds();

// Makes the process keep its memory to itself: no core file (core limit 0)
// and, on Linux, not dumpable (no ptrace by other processes of the user, no
// /proc/PID/mem). False when either could not be set.
bool make_undumpable();

// Blanks argument `index` of argv in the command line the system keeps for
// the process and shows to other processes (Task Manager, Process Explorer),
// where that is a copy apart from argv: on Windows. The argument runs as
// before, from argv. Where the argument cannot be found for sure, every
// argument after the program's name is blanked. On POSIX argv is that very
// buffer, which its caller wipes once it has taken the argument.
void hide_command_line_argument(char* const* argv, int index);

// For every signal whose default action ends the process, a handler that
// restores the terminal and then ends the process by that same signal. A
// signal that the parent set to be ignored stays ignored. Ctrl+C (SIGINT) ends
// the process the same way until interrupts_recorded(true). Ctrl+Z (SIGTSTP)
// puts the terminal back before the process stops and applies the modes in
// force again when it goes on. A window resize (SIGWINCH) wakes the waits.
// False when a handler could not be installed.
bool install_signal_guards();

// What the handler of a signal that ends the process runs first (POSIX; not
// for SIGPIPE and SIGXFSZ, after which output takes nothing more). It may
// make only async-signal-safe calls. On Windows, whose console handler runs
// beside the main thread, it is not run.
void set_ending_action(void (*action)());

// ---- Ctrl+C while the client works ----

// true: a press is only recorded (interrupt_pending), a second press before
// interrupt_clear ends the process as an ending signal does. false: a press
// ends the process at once.
void interrupts_recorded(bool recorded);
namespace process_detail {
// A recorded press not dealt with yet. Set by the handler and read inline,
// since the row loop asks at every row.
extern std::atomic<bool> interrupt_recorded;
static_assert(std::atomic<bool>::is_always_lock_free, "set by a signal handler");
} // namespace process_detail
inline bool interrupt_pending() {
    return process_detail::interrupt_recorded.load(std::memory_order_relaxed);
}
// The recorded press has been dealt with.
void interrupt_clear();

// Ends the process by SIGINT (exit status 130 to a shell), terminal restored.
[[noreturn]] void end_by_interrupt();

// Readable after a recorded press, after the process went on from a stop and
// after the window changed its size: for the main thread's waits (the
// terminal's reader). wake_drain() empties it and tells what happened since
// the last drain (wake_resumed, wake_resized).
constexpr unsigned wake_resumed = 1;
constexpr unsigned wake_resized = 2;
int wake_fd();
unsigned wake_drain();

// The wait of the thread that stops statements: presses can be watched at all
// (interrupt_watch_ready); interrupt_watch_wait returns after a press recorded since it last
// returned, false when it cannot wait any more.
bool interrupt_watch_ready();
bool interrupt_watch_wait();
