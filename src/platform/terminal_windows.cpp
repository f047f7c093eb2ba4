// The terminal interface at the Windows console: console modes for the
// password and the pauses, and the console keyboard through CONIN$. Every mode
// changed is recorded and put back by terminal_restore, which the console's
// control handler (platform/process_windows.cpp) and exit also call.
#include "platform/terminal.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <io.h>

#include "platform/process.h"
#include "platform/process_windows.h"

namespace {

// ---- Recorded modes (read by the control handler's thread) ----

struct saved_mode {
    HANDLE handle;               // console whose mode was changed
    DWORD original;              // its mode before the change
    std::atomic<bool> active{0}; // true while the change is in force
};

saved_mode echo_state{INVALID_HANDLE_VALUE, 0};     // standard input, echo off for the password
saved_mode keyboard_state{INVALID_HANDLE_VALUE, 0}; // CONIN$, raw for a pause
bool exit_hook_registered = false;

HANDLE keyboard = nullptr; // CONIN$: null when not opened yet, INVALID_HANDLE_VALUE when none

// Key codes taken off the console at the end of each read, so that none of
// them is left for the console's line input; the following reads take them.
int typed_ahead[256];
size_t ahead_start = 0; // first code not consumed yet
size_t ahead_end = 0;   // one past the last code held

HANDLE standard_handle(int fd) {
    intptr_t handle = _get_osfhandle(fd);
    return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

bool is_console(int fd) {
    DWORD mode;
    return GetConsoleMode(standard_handle(fd), &mode) != 0;
}

bool apply_mode(saved_mode& mode, HANDLE handle, DWORD original, DWORD applied) {
    mode.active = false;
    mode.handle = handle;
    mode.original = original;
    mode.active = true;
    if (SetConsoleMode(handle, applied)) return true;
    mode.active = false;
    return false;
}

bool restore_mode(saved_mode& mode) {
    if (!mode.active.exchange(false)) return true;
    return SetConsoleMode(mode.handle, mode.original) != 0;
}

void restore_at_exit() {
    terminal_restore();
}

bool open_keyboard() {
    if (keyboard == nullptr)
        keyboard =
            CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    return keyboard != INVALID_HANDLE_VALUE;
}

// The codes the console's own getch gives after 0 for the function, cursor
// and editing keys: plain (Shift gives the same for the cursor keys), with
// Ctrl, with Alt. 0 where a key gives none.
struct extended_key {
    WORD virtual_key;
    unsigned char plain, shifted, control, alt;
};

constexpr extended_key extended_keys[] = {
    {VK_F1, 59, 84, 94, 104},      {VK_F2, 60, 85, 95, 105},      {VK_F3, 61, 86, 96, 106},
    {VK_F4, 62, 87, 97, 107},      {VK_F5, 63, 88, 98, 108},      {VK_F6, 64, 89, 99, 109},
    {VK_F7, 65, 90, 100, 110},     {VK_F8, 66, 91, 101, 111},     {VK_F9, 67, 92, 102, 112},
    {VK_F10, 68, 93, 103, 113},    {VK_F11, 133, 135, 137, 139},  {VK_F12, 134, 136, 138, 140},
    {VK_HOME, 71, 71, 119, 151},   {VK_UP, 72, 72, 141, 152},     {VK_PRIOR, 73, 73, 134, 153},
    {VK_LEFT, 75, 75, 115, 155},   {VK_CLEAR, 76, 76, 143, 0},    {VK_RIGHT, 77, 77, 116, 157},
    {VK_END, 79, 79, 117, 159},    {VK_DOWN, 80, 80, 145, 160},   {VK_NEXT, 81, 81, 118, 161},
    {VK_INSERT, 82, 82, 146, 162}, {VK_DELETE, 83, 83, 147, 163},
};

void hold_code(int code) {
    if (ahead_end < sizeof typed_ahead / sizeof typed_ahead[0]) typed_ahead[ahead_end++] = code;
}

// Turns one key going down into codes in typed_ahead: a character as its first
// byte in the console's input code page, an extended key as 0 and its code.
// Keys that give neither (Shift, Ctrl, Alt alone) give nothing.
void hold_key(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown) return;
    for (WORD repeat = key.wRepeatCount == 0 ? 1 : key.wRepeatCount; repeat > 0; --repeat) {
        if (key.uChar.UnicodeChar != 0) {
            char bytes[8];
            int n = WideCharToMultiByte(GetConsoleCP(), 0, &key.uChar.UnicodeChar, 1, bytes,
                                        sizeof bytes, nullptr, nullptr);
            // A character is one key, however many bytes it takes.
            if (n > 0) hold_code(static_cast<unsigned char>(bytes[0]));
            continue;
        }
        const DWORD state = key.dwControlKeyState;
        for (const extended_key& extended : extended_keys) {
            if (extended.virtual_key != key.wVirtualKeyCode) continue;
            unsigned char code = extended.plain;
            if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED))
                code = extended.alt;
            else if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED))
                code = extended.control;
            else if (state & SHIFT_PRESSED)
                code = extended.shifted;
            if (code == 0) break;
            hold_code(0);
            hold_code(code);
            break;
        }
    }
}

// Moves the console's pending input events into typed_ahead, without waiting.
// False when the console can no longer be read.
bool take_pending_events() {
    for (;;) {
        DWORD count = 0;
        if (!GetNumberOfConsoleInputEvents(keyboard, &count)) return false;
        if (count == 0) return true;
        INPUT_RECORD records[32];
        DWORD read = 0;
        if (!ReadConsoleInputW(keyboard, records, count < 32 ? count : 32, &read)) return false;
        for (DWORD i = 0; i < read; ++i)
            if (records[i].EventType == KEY_EVENT) hold_key(records[i].Event.KeyEvent);
    }
}

constexpr int read_failed = -1;
constexpr int read_interrupted = -2;

int take_code() {
    int code = typed_ahead[ahead_start++];
    if (ahead_start == ahead_end) ahead_start = ahead_end = 0;
    return code;
}

// Waits for a key going down; its first code.
int read_key() {
    for (;;) {
        if (ahead_start < ahead_end) return take_code();
        if (interrupt_pending()) return read_interrupted;
        HANDLE waits[2] = {keyboard, static_cast<HANDLE>(interrupt_wake_handle())};
        DWORD count = waits[1] != nullptr ? 2 : 1;
        DWORD ready = WaitForMultipleObjects(count, waits, FALSE, INFINITE);
        if (ready == WAIT_OBJECT_0 + 1) {
            wake_drain();
            continue;
        }
        if (ready != WAIT_OBJECT_0) return read_failed;
        if (!take_pending_events()) return read_failed;
    }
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

// There is no stop at the Windows console.
void terminal_suspend() {}
void terminal_resume() {}

bool stdin_is_terminal() {
    return is_console(0);
}

bool stdout_is_terminal() {
    return is_console(1);
}

bool echo_off() {
    HANDLE input = standard_handle(0);
    DWORD original;
    if (!GetConsoleMode(input, &original)) return false;
    return apply_mode(echo_state, input, original,
                      original & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

bool echo_restore() {
    return restore_mode(echo_state);
}

void terminal_write_line_end() {
    HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(console, "\r\n", 2, &written, nullptr);
    CloseHandle(console);
}

// Line input at the console is its own (cooked mode): no editor mode to keep.
bool editor_mode_begin() {
    return true;
}
void editor_mode_applied() {}
void editor_mode_end() {}

int keyboard_read_code() {
    if (interrupt_pending()) return key_interrupted;
    if (ahead_start < ahead_end) return take_code();
    if (!open_keyboard()) return no_keyboard;
    DWORD original;
    if (!GetConsoleMode(keyboard, &original)) return no_keyboard;
    // Keys one at a time and unseen; Ctrl+C still reaches the control handler.
    DWORD mode = (original & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                 ENABLE_PROCESSED_INPUT;
    if (!apply_mode(keyboard_state, keyboard, original, mode)) return no_keyboard;
    int code = read_key();
    if (code >= 0 && !take_pending_events()) ahead_start = ahead_end = 0;
    restore_mode(keyboard_state);
    if (code == read_interrupted) return key_interrupted;
    return code < 0 ? no_keyboard : code;
}

void keyboard_discard_typed_ahead() {
    ahead_start = ahead_end = 0;
}

// What a console shows is read in its output code page.
bool locale_is_utf8() {
    return GetConsoleOutputCP() == CP_UTF8;
}
