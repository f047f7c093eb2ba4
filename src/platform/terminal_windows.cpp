// The terminal interface at the Windows console. Lines are the console's own
// (cooked standard input); the raw input is the console's key events through
// CONIN$, turned into the bytes a terminal would send: a character in the
// console's input code page, a function, cursor or editing key as an xterm
// escape sequence (platform/console_keys.h). ReadConsoleInput needs no change
// of mode and shows nothing, so only the password prompt changes a mode
// (echo off on standard input); terminal_restore puts it back, and the
// console's control handler (platform/process_windows.cpp) and exit call it.
// A paste reaches the console as one key event per character: there is no
// bracketed paste, and no stop or resize to tell.
#include "platform/terminal.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <io.h>

#include "platform/console_keys.h"
#include "platform/process.h"
#include "platform/process_windows.h"
#include "platform/terminal_windows.h"

namespace {

// ---- The recorded mode (read by the control handler's thread) ----

HANDLE echo_handle = INVALID_HANDLE_VALUE; // standard input, echo off for the password
DWORD echo_original = 0;                   // its mode before
std::atomic<bool> echo_changed{false};     // true while the change is in force
bool exit_hook_registered = false;

HANDLE keyboard = INVALID_HANDLE_VALUE; // CONIN$ once opened

// The console's output code page, read once at the start (0: not read yet,
// or no console), and the printable bytes of the last code page asked for.
UINT output_page = 0;
bool output_page_read = false;
UINT printable_page = 0;
bool printable_known = false; // the page takes one byte a character
bool printable_bytes[128];

// Bytes of key events converted and not handed out yet: a character may
// take several bytes, a key a whole sequence.
unsigned char converted[64];
size_t converted_start = 0;
size_t converted_end = 0;
wchar_t high_surrogate = 0; // first half of a character outside the BMP

HANDLE standard_handle(int fd) {
    const intptr_t handle = _get_osfhandle(fd);
    return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

bool is_console(int fd) {
    DWORD mode;
    return GetConsoleMode(standard_handle(fd), &mode) != 0;
}

void restore_at_exit() {
    terminal_restore();
}

void hold(const unsigned char* bytes, size_t length) {
    if (length > sizeof converted - converted_end) return; // never: one key at a time
    memcpy(converted + converted_end, bytes, length);
    converted_end += length;
}

// The modifier bits of a key event, as the escape sequences count them.
unsigned modifiers_of(DWORD state) {
    unsigned bits = 0;
    if (state & SHIFT_PRESSED) bits |= console_shift;
    if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) bits |= console_alt;
    if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) bits |= console_ctrl;
    return bits;
}

// One key going down, as bytes in `converted`. Keys going up, and keys that
// give neither a character nor a sequence (Shift, Ctrl, Alt alone), give nothing.
void convert_key(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) return;
    for (WORD repeat = key.wRepeatCount == 0 ? 1 : key.wRepeatCount; repeat > 0; --repeat) {
        const wchar_t unit = key.uChar.UnicodeChar;
        if (unit != 0) {
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                high_surrogate = unit;
                continue;
            }
            wchar_t units[2] = {unit, 0};
            int count = 1;
            if (unit >= 0xDC00 && unit <= 0xDFFF && high_surrogate != 0) {
                units[0] = high_surrogate;
                units[1] = unit;
                count = 2;
            }
            high_surrogate = 0;
            char bytes[16];
            const int n = WideCharToMultiByte(GetConsoleCP(), 0, units, count, bytes, sizeof bytes,
                                              nullptr, nullptr);
            if (n > 0) hold(reinterpret_cast<const unsigned char*>(bytes), static_cast<size_t>(n));
            continue;
        }
        unsigned char sequence[16];
        const size_t n = console_key_sequence(key.wVirtualKeyCode,
                                              modifiers_of(key.dwControlKeyState), sequence);
        if (n > 0) hold(sequence, n);
    }
}

long hand_out(unsigned char* buffer, size_t size) {
    size_t n = converted_end - converted_start;
    if (n > size) n = size;
    memcpy(buffer, converted + converted_start, n);
    converted_start += n;
    if (converted_start == converted_end) converted_start = converted_end = 0;
    return static_cast<long>(n);
}

// Converts the events the console holds now, without waiting, until one
// gives bytes. False when the console cannot be read.
bool convert_pending() {
    while (converted_end == converted_start) {
        DWORD count = 0;
        if (!GetNumberOfConsoleInputEvents(keyboard, &count)) return false;
        if (count == 0) return true;
        INPUT_RECORD record;
        DWORD read = 0;
        if (!ReadConsoleInputW(keyboard, &record, 1, &read)) return false;
        if (read == 1 && record.EventType == KEY_EVENT) convert_key(record.Event.KeyEvent);
    }
    return true;
}

} // namespace

bool terminal_restore_at_exit() {
    if (exit_hook_registered) return true;
    exit_hook_registered = atexit(restore_at_exit) == 0;
    return exit_hook_registered;
}

void terminal_restore() {
    if (echo_changed.exchange(false)) SetConsoleMode(echo_handle, echo_original);
}

// The console's own line mode draws the line: nothing to leave it with.
void terminal_leave_text_set(const char*, size_t) {}
void terminal_leave_text_clear() {}

// A console process is not stopped: nothing to put back or apply again.
void terminal_suspend() {}
void terminal_resume() {}

bool stdin_is_terminal() {
    return is_console(0);
}

bool stdout_is_terminal() {
    return is_console(1);
}

bool echo_off() {
    const HANDLE input = standard_handle(0);
    DWORD original;
    if (!GetConsoleMode(input, &original)) return false;
    echo_handle = input;
    echo_original = original;
    echo_changed = true;
    if (SetConsoleMode(input, original & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) return true;
    echo_changed = false;
    return false;
}

bool echo_restore() {
    if (!echo_changed.exchange(false)) return true;
    return SetConsoleMode(echo_handle, echo_original) != 0;
}

void terminal_write_line_end() {
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(console, "\r\n", 2, &written, nullptr);
    CloseHandle(console);
}

// Lines are read in the console's own mode, and key events need none: the
// session's and the editor's modes change nothing.
bool session_mode_begin() {
    return true;
}
void editor_mode_begin() {}
void editor_mode_applied() {}
void editor_mode_end() {}

bool terminal_keys_signal() {
    return true;
}

// Both sources are the console's input: CONIN$ is the console's keyboard
// whether or not standard input is the console.
bool terminal_input_open(input_source) {
    if (keyboard == INVALID_HANDLE_VALUE)
        keyboard =
            CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode;
    return keyboard != INVALID_HANDLE_VALUE && GetConsoleMode(keyboard, &mode) != 0;
}

bool key_mode_begin() {
    return keyboard != INVALID_HANDLE_VALUE;
}
void key_mode_end() {}

long terminal_read(unsigned char* buffer, size_t size, int timeout_ms) {
    if (interrupt_pending()) return read_interrupted;
    if (keyboard == INVALID_HANDLE_VALUE) return read_failed;
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (!convert_pending()) return read_failed;
        if (converted_end > converted_start) return hand_out(buffer, size);
        DWORD wait = INFINITE;
        if (timeout_ms >= 0) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return read_nothing;
            wait = static_cast<DWORD>(deadline - now);
        }
        HANDLE waits[2] = {keyboard, static_cast<HANDLE>(interrupt_wake_handle())};
        const DWORD count = waits[1] != nullptr ? 2 : 1;
        const DWORD ready = WaitForMultipleObjects(count, waits, FALSE, wait);
        if (ready == WAIT_TIMEOUT) return read_nothing;
        if (ready == WAIT_OBJECT_0 + 1) {
            wake_drain();
            if (interrupt_pending()) return read_interrupted;
            continue;
        }
        if (ready != WAIT_OBJECT_0) return read_failed;
    }
}

unsigned terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(standard_handle(1), &info)) return 0;
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width > 0 ? static_cast<unsigned>(width) : 0;
}

// No other process shares the console: no cmd or PowerShell reads on in it
// once this process ends, so the system closes it.
bool terminal_closes_at_exit() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

namespace {

// What a console shows is read in its output code page. sqlcon never
// changes it; it is read at the start.
UINT output_code_page() {
    if (!output_page_read) {
        output_page = GetConsoleOutputCP();
        output_page_read = true;
    }
    return output_page;
}

} // namespace

bool locale_is_utf8() {
    return output_code_page() == CP_UTF8;
}

bool code_page_high_bytes_printable(unsigned code_page, bool printable[128]) {
    CPINFO info;
    // 0 would name the ANSI code page, which the console does not show in.
    if (code_page == 0 || !GetCPInfo(code_page, &info) || info.MaxCharSize != 1) return false;
    for (int byte = 0x80; byte < 0x100; ++byte) {
        const char single = static_cast<char>(byte);
        wchar_t character = 0;
        WORD type = 0;
        const bool mapped =
            MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &single, 1, &character, 1) == 1;
        // Private-use characters and U+FFFD stand in for bytes a code page
        // has no character for; no console font draws them as that byte.
        const bool stand_in = (character >= 0xE000 && character <= 0xF8FF) || character == 0xFFFD;
        printable[byte - 0x80] = mapped && !stand_in &&
                                 GetStringTypeW(CT_CTYPE1, &character, 1, &type) != 0 &&
                                 (type & C1_DEFINED) != 0 && (type & C1_CNTRL) == 0;
    }
    return true;
}

bool terminal_high_bytes_printable(bool printable[128]) {
    // Built once per code page.
    const UINT page = output_code_page();
    if (page != printable_page) {
        printable_known = code_page_high_bytes_printable(page, printable_bytes);
        printable_page = page;
    }
    if (!printable_known) return false;
    memcpy(printable, printable_bytes, sizeof printable_bytes);
    return true;
}
