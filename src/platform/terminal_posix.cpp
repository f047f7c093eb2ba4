#include "platform/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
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

saved_mode session_state{-1, {}, {}, 0, 0};  // stdin, the interactive session's mode
saved_mode echo_state{-1, {}, {}, 0, 0};     // stdin, echo off for the password
saved_mode keyboard_state{-1, {}, {}, 0, 0}; // controlling terminal, raw for a pause
saved_mode editor_state{-1, {}, {}, 0, 0};   // stdin, the line editor's mode

volatile sig_atomic_t paste_on = 0; // bracketed paste switched on by us

constexpr char paste_enable[] = "\x1b[?2004h";
constexpr char paste_disable[] = "\x1b[?2004l";

// The leave text in two slots: the one being written is never the one a
// signal handler may read.
struct leave_slot {
    char bytes[64];
    size_t length;
};
leave_slot leave_slots[2];
volatile sig_atomic_t leave_in_force = -1; // the slot in force, -1: none

int keyboard_fd = -2; // -2: not opened yet, -1: no controlling terminal
int input_fd = -1;    // where terminal_read reads
bool exit_hook_registered = false;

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

// Keys one by one, without echo; Ctrl+C and Ctrl+Z still signal, output is
// still processed (line ends become CR LF). A CR stays a CR, so that a pasted
// CR LF (even one that arrives while a statement runs) is still one line end.
termios key_mode_of(const termios& original) {
    termios mode = original;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

} // namespace

bool terminal_restore_at_exit() {
    if (exit_hook_registered) return true;
    exit_hook_registered = atexit(restore_at_exit) == 0;
    return exit_hook_registered;
}

void terminal_leave_text_set(const char* bytes, size_t length) {
    const int slot = leave_in_force == 0 ? 1 : 0;
    if (length > sizeof leave_slots[slot].bytes) length = sizeof leave_slots[slot].bytes;
    memcpy(leave_slots[slot].bytes, bytes, length);
    leave_slots[slot].length = length;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    leave_in_force = slot;
}

void terminal_leave_text_clear() {
    leave_in_force = -1;
}

void terminal_restore() {
    const int slot = leave_in_force;
    leave_in_force = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (slot >= 0) write_control(leave_slots[slot].bytes, leave_slots[slot].length);
    if (paste_on) {
        paste_on = 0;
        write_control(paste_disable, sizeof paste_disable - 1);
    }
    // The innermost change first: the session's original settings come last.
    restore_mode(editor_state);
    restore_mode(keyboard_state);
    restore_mode(echo_state);
    restore_mode(session_state);
}

void terminal_suspend() {
    if (paste_on) write_control(paste_disable, sizeof paste_disable - 1);
    suspend_mode(editor_state);
    suspend_mode(keyboard_state);
    suspend_mode(echo_state);
    suspend_mode(session_state);
}

void terminal_resume() {
    resume_mode(session_state);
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

bool session_mode_begin() {
    termios original;
    if (tcgetattr(STDIN_FILENO, &original) != 0) return false;
    if (!apply_mode(session_state, STDIN_FILENO, original, key_mode_of(original))) return false;
    paste_on = 1;
    write_control(paste_enable, sizeof paste_enable - 1);
    return true;
}

void editor_mode_begin() {
    termios now;
    if (!session_state.active || tcgetattr(STDIN_FILENO, &now) != 0) return;
    // Until the editor has set its own mode, going on applies the session's.
    record_mode(editor_state, STDIN_FILENO, now, now);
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
    editor_state.active = 0;
    // The editor puts back the settings it saw first, which may be older
    // than the session's. TCSANOW: keys typed ahead stay.
    resume_mode(session_state);
}

bool terminal_keys_signal() {
    termios now;
    return tcgetattr(STDIN_FILENO, &now) != 0 || (now.c_lflag & ISIG) != 0;
}

bool terminal_input_open(input_source source) {
    if (source == input_source::standard_input) {
        input_fd = isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : -1;
    } else {
        input_fd = open_keyboard() ? keyboard_fd : -1;
    }
    return input_fd >= 0;
}

bool key_mode_begin() {
    termios original;
    if (input_fd < 0 || tcgetattr(input_fd, &original) != 0) return false;
    return apply_mode(keyboard_state, input_fd, original, key_mode_of(original));
}

void key_mode_end() {
    restore_mode(keyboard_state);
}

long terminal_read(unsigned char* buffer, size_t size, int timeout_ms) {
    if (input_fd < 0) return read_failed;
    const int wake = wake_fd();
    for (;;) {
        if (interrupt_pending()) return read_interrupted;
        pollfd p[2] = {{input_fd, POLLIN, 0}, {wake, POLLIN, 0}};
        int ready = poll(p, wake >= 0 ? 2 : 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return read_failed;
        if (ready == 0) return read_nothing;
        if (wake >= 0 && p[1].revents != 0) {
            unsigned what = wake_drain();
            if (what & wake_resumed) return read_resumed;
            if (what & wake_resized) return read_resized;
            continue;
        }
        ssize_t n = read(input_fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno == EIO ? 0 : read_failed;
        return n;
    }
}

unsigned terminal_columns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// A terminal outlives the process: the shell that started it reads on.
bool terminal_closes_at_exit() {
    return false;
}

bool locale_is_utf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && strcmp(codeset, "UTF-8") == 0;
}

bool terminal_high_bytes_printable(bool printable[128]) {
    if (MB_CUR_MAX != 1) return false;
    for (int byte = 0x80; byte < 0x100; ++byte) {
        // btowc(byte), decoded with mbrtowc: the C library's inline btowc
        // would pull in the C++ runtime's unwinder.
        const char single = static_cast<char>(byte);
        wchar_t character = 0;
        std::mbstate_t state{};
        printable[byte - 0x80] = mbrtowc(&character, &single, 1, &state) == 1 &&
                                 iswprint(static_cast<wint_t>(character)) != 0;
    }
    return true;
}
