#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ---- Recorded settings (read by the signal handler) ----

struct saved_mode {
    int fd;                       // terminal whose settings were changed
    termios original;             // its settings before the change
    volatile sig_atomic_t active; // 1 while the change is in force
};

saved_mode echo_state{-1, {}, 0};     // stdin, echo off for the password
saved_mode keyboard_state{-1, {}, 0}; // controlling terminal, raw for a pause

int keyboard_fd = -2;  // -2: not opened yet, -1: no controlling terminal
int pending_code = -1; // second code of a two-code key, or a byte read ahead
bool exit_hook_registered = false;

// Milliseconds within which the rest of an escape sequence must follow its ESC.
constexpr int sequence_gap_ms = 30;

// Records the settings a change is about to replace. The active flag is set
// last, behind a fence, so a signal handler never restores half-written ones.
void record_mode(saved_mode& mode, int fd, const termios& original) {
    mode.fd = fd;
    mode.original = original;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mode.active = 1;
}

// Also called from signal handlers: only tcsetattr, which is async-signal-safe.
bool restore_mode(saved_mode& mode) {
    if (!mode.active) return true;
    bool restored = tcsetattr(mode.fd, TCSANOW, &mode.original) == 0;
    mode.active = 0;
    return restored;
}

void restore_at_exit() {
    terminal_restore();
}

bool open_keyboard() {
    if (keyboard_fd == -2) keyboard_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return keyboard_fd >= 0;
}

// One byte from the keyboard; waits at most timeout_ms (-1: for ever).
// Returns -1 on timeout, end or error.
int read_keyboard_byte(int timeout_ms) {
    for (;;) {
        pollfd p{keyboard_fd, POLLIN, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return -1;
        unsigned char byte;
        ssize_t n = read(keyboard_fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return -1;
        return byte;
    }
}

// After an ESC: turns "ESC [ params final" and "ESC O final" into the two codes
// 0 and final. Anything else leaves the ESC a key of its own.
int read_after_escape() {
    int next = read_keyboard_byte(sequence_gap_ms);
    if (next < 0) return 27;
    if (next != '[' && next != 'O') {
        pending_code = next;
        return 27;
    }
    int final_byte = read_keyboard_byte(sequence_gap_ms);
    if (next == '[') {
        // Parameter and intermediate bytes (0x20-0x3F) come before the final byte.
        while (final_byte >= 0x20 && final_byte <= 0x3F)
            final_byte = read_keyboard_byte(sequence_gap_ms);
    }
    if (final_byte < 0) {
        // A cut sequence: still one key, so that it ends one pause, not several.
        pending_code = next;
        return 0;
    }
    pending_code = final_byte;
    return 0;
}

} // namespace

bool terminal_restore_at_exit() {
    if (exit_hook_registered) return true;
    exit_hook_registered = atexit(restore_at_exit) == 0;
    return exit_hook_registered;
}

void terminal_restore() {
    restore_mode(echo_state);
    restore_mode(keyboard_state);
}

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool echo_off() {
    termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0) return false;
    record_mode(echo_state, STDIN_FILENO, mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSANOW: whatever was typed ahead stays in the input.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
        echo_state.active = 0;
        return false;
    }
    return true;
}

bool echo_restore() {
    return restore_mode(echo_state);
}

void terminal_write_line_end() {
    ssize_t written = write(STDIN_FILENO, "\n", 1);
    (void)written;
}

int keyboard_read_code() {
    if (pending_code >= 0) {
        int code = pending_code;
        pending_code = -1;
        return code;
    }
    if (!open_keyboard()) return no_keyboard;
    termios mode;
    if (tcgetattr(keyboard_fd, &mode) != 0) return no_keyboard;
    record_mode(keyboard_state, keyboard_fd, mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // TCSANOW: keys typed ahead are kept, they end the following pauses.
    if (tcsetattr(keyboard_fd, TCSANOW, &mode) != 0) {
        // A keyboard that cannot be set up is no keyboard: the pause goes on.
        keyboard_state.active = 0;
        return no_keyboard;
    }
    int code = read_keyboard_byte(-1);
    if (code == 27) code = read_after_escape();
    restore_mode(keyboard_state);
    return code < 0 ? no_keyboard : code;
}
