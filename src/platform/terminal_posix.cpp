#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/process.h"

namespace {

// ---- Recorded settings (read by the signal handlers) ----

struct saved_mode {
    int fd;                              // terminal whose settings were changed
    termios original;                    // its settings before the change
    termios applied;                     // the settings of the change
    volatile sig_atomic_t applied_valid; // 1 when `applied` may be put in force again
    volatile sig_atomic_t active;        // 1 while the change is in force
};

saved_mode echo_state{-1, {}, {}, 0, 0};     // stdin, echo off for the password
saved_mode keyboard_state{-1, {}, {}, 0, 0}; // controlling terminal, raw for a pause
saved_mode editor_state{-1, {}, {}, 0, 0};   // stdin, the line editor's mode

volatile sig_atomic_t paste_on = 0; // bracketed paste switched on by us

constexpr char paste_enable[] = "\x1b[?2004h";
constexpr char paste_disable[] = "\x1b[?2004l";

int keyboard_fd = -2; // -2: not opened yet, -1: no controlling terminal
bool exit_hook_registered = false;

// Keys typed ahead of the reads: taken off the terminal at the end of each
// read, while it is still raw, so that none of them is ever left for a line read.
unsigned char typed_ahead[256];
size_t ahead_start = 0; // first byte not consumed yet
size_t ahead_end = 0;   // one past the last byte held
int pending_code = -1;  // second code of a two-code key

// Milliseconds within which the rest of an escape sequence or of a UTF-8
// character must follow its first byte.
constexpr int sequence_gap_ms = 30;

// Records a change about to be made. The active flag is set last, behind a
// fence, so a signal handler never uses half-written settings.
void record_mode(saved_mode& mode, int fd, const termios& original, const termios& applied) {
    mode.active = 0;
    mode.applied_valid = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mode.fd = fd;
    mode.original = original;
    mode.applied = applied;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mode.applied_valid = 1;
    mode.active = 1;
}

// Also called from signal handlers: only tcsetattr, which is async-signal-safe.
bool restore_mode(saved_mode& mode) {
    if (!mode.active) return true;
    bool restored = tcsetattr(mode.fd, TCSANOW, &mode.original) == 0;
    mode.active = 0;
    return restored;
}

void suspend_mode(const saved_mode& mode) {
    if (mode.active) tcsetattr(mode.fd, TCSANOW, &mode.original);
}

void resume_mode(const saved_mode& mode) {
    if (mode.active && mode.applied_valid) tcsetattr(mode.fd, TCSANOW, &mode.applied);
}

void write_control(const char* sequence, size_t length) {
    ssize_t written = write(STDOUT_FILENO, sequence, length);
    (void)written; // a terminal that takes no control sequence is no worse off
}

// Sets `applied` on `fd` and records it. False (nothing recorded) when it failed.
bool apply_mode(saved_mode& mode, int fd, const termios& original, const termios& applied) {
    record_mode(mode, fd, original, applied);
    // TCSANOW: whatever was typed ahead stays in the input.
    if (tcsetattr(fd, TCSANOW, &applied) == 0) return true;
    mode.active = 0;
    return false;
}

void restore_at_exit() {
    terminal_restore();
}

bool open_keyboard() {
    if (keyboard_fd == -2) keyboard_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return keyboard_fd >= 0;
}

constexpr int read_timeout = -1;     // nothing came in time, or the keyboard ended
constexpr int read_interrupted = -2; // Ctrl+C is pending

// One byte from the keyboard; waits at most timeout_ms (-1: for ever).
int read_keyboard_byte(int timeout_ms) {
    if (ahead_start < ahead_end) return typed_ahead[ahead_start++];
    for (;;) {
        if (interrupt_pending()) return read_interrupted;
        pollfd p[2] = {{keyboard_fd, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
        int ready = poll(p, wake_fd() >= 0 ? 2 : 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return read_timeout;
        if (p[1].revents != 0) {
            wake_drain();
            continue;
        }
        unsigned char byte;
        ssize_t n = read(keyboard_fd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return read_timeout;
        return byte;
    }
}

// Gives a byte read too far back to the next read.
void put_back(int byte) {
    if (ahead_start == 0) {
        if (ahead_end == sizeof typed_ahead) return;
        memmove(typed_ahead + 1, typed_ahead, ahead_end);
        ++ahead_end;
        ++ahead_start;
    }
    typed_ahead[--ahead_start] = static_cast<unsigned char>(byte);
}

// Moves what the terminal holds into typed_ahead, without waiting.
void take_typed_ahead() {
    if (ahead_start == ahead_end) ahead_start = ahead_end = 0;
    while (ahead_end < sizeof typed_ahead) {
        pollfd p{keyboard_fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        ssize_t n = read(keyboard_fd, typed_ahead + ahead_end, sizeof typed_ahead - ahead_end);
        if (n <= 0) return;
        ahead_end += static_cast<size_t>(n);
    }
}

// After an ESC: turns "ESC [ params final" and "ESC O final" into the two codes
// 0 and final. Anything else leaves the ESC a key of its own.
int read_after_escape() {
    int next = read_keyboard_byte(sequence_gap_ms);
    if (next == read_interrupted) return read_interrupted;
    if (next < 0) return 27;
    if (next != '[' && next != 'O') {
        put_back(next);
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

// Continuation bytes a UTF-8 lead byte announces (0 for any other byte).
int utf8_continuations(int lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 1;
    if (lead >= 0xE0 && lead <= 0xEF) return 2;
    if (lead >= 0xF0 && lead <= 0xF4) return 3;
    return 0;
}

// Reads the rest of a multi-byte character, so that it is one key press. A
// byte that cannot continue it is left for the next read.
void read_rest_of_character(int lead) {
    for (int left = utf8_continuations(lead); left > 0; --left) {
        int next = read_keyboard_byte(sequence_gap_ms);
        if (next < 0) return;
        if ((next & 0xC0) != 0x80) {
            put_back(next);
            return;
        }
    }
}

int read_key() {
    int code = read_keyboard_byte(-1);
    if (code == 27) return read_after_escape();
    if (code >= 0x80 && locale_is_utf8()) read_rest_of_character(code);
    return code;
}

} // namespace

bool terminal_restore_at_exit() {
    if (exit_hook_registered) return true;
    exit_hook_registered = atexit(restore_at_exit) == 0;
    return exit_hook_registered;
}

void terminal_restore() {
    if (paste_on) {
        paste_on = 0;
        write_control(paste_disable, sizeof paste_disable - 1);
    }
    restore_mode(echo_state);
    restore_mode(keyboard_state);
    restore_mode(editor_state);
}

void terminal_suspend() {
    if (paste_on) write_control(paste_disable, sizeof paste_disable - 1);
    suspend_mode(echo_state);
    suspend_mode(keyboard_state);
    suspend_mode(editor_state);
}

void terminal_resume() {
    resume_mode(echo_state);
    resume_mode(keyboard_state);
    resume_mode(editor_state);
    if (paste_on) write_control(paste_enable, sizeof paste_enable - 1);
}

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool stdout_is_terminal() {
    return isatty(STDOUT_FILENO) == 1;
}

bool echo_off() {
    termios original;
    if (tcgetattr(STDIN_FILENO, &original) != 0) return false;
    termios mode = original;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    return apply_mode(echo_state, STDIN_FILENO, original, mode);
}

bool echo_restore() {
    return restore_mode(echo_state);
}

void terminal_write_line_end() {
    ssize_t written = write(STDIN_FILENO, "\n", 1);
    (void)written;
}

bool editor_mode_begin() {
    termios original;
    if (tcgetattr(STDIN_FILENO, &original) != 0) return false;
    // Until the editor has set its own mode, going on applies the original.
    record_mode(editor_state, STDIN_FILENO, original, original);
    paste_on = 1;
    write_control(paste_enable, sizeof paste_enable - 1);
    return true;
}

void editor_mode_applied() {
    termios now;
    if (!editor_state.active || tcgetattr(STDIN_FILENO, &now) != 0) return;
    editor_state.applied_valid = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    editor_state.applied = now;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    editor_state.applied_valid = 1;
}

void editor_mode_end() {
    if (paste_on) {
        paste_on = 0;
        write_control(paste_disable, sizeof paste_disable - 1);
    }
    editor_state.active = 0;
}

int keyboard_read_code() {
    if (interrupt_pending()) return key_interrupted;
    if (pending_code >= 0) {
        int code = pending_code;
        pending_code = -1;
        return code;
    }
    if (!open_keyboard()) return no_keyboard;
    termios original;
    if (tcgetattr(keyboard_fd, &original) != 0) return no_keyboard;
    termios mode = original;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // A keyboard that cannot be set up is no keyboard: the pause goes on.
    if (!apply_mode(keyboard_state, keyboard_fd, original, mode)) return no_keyboard;
    int code = read_key();
    if (code >= 0) take_typed_ahead();
    restore_mode(keyboard_state);
    if (code == read_interrupted) return key_interrupted;
    return code < 0 ? no_keyboard : code;
}

void keyboard_discard_typed_ahead() {
    ahead_start = ahead_end = 0;
    pending_code = -1;
}

bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && strcmp(codeset, "UTF-8") == 0;
}
