// The process at the Windows console: standard handles, and Ctrl+C and
// Ctrl+Break through the console's control handler, which runs on a thread of
// its own. Status 130 ends the run where POSIX ends it by SIGINT.
#include "platform/process.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>

#include "platform/command_line_windows.h"
#include "platform/process_windows.h"
#include "platform/terminal.h"

namespace {

constexpr UINT interrupted_status = 130; // as a shell reports the end by Ctrl+C

std::atomic<bool> recording{false}; // a press is recorded, not fatal
HANDLE wake_event = nullptr;        // main thread's waits (manual reset)
HANDLE watch_event = nullptr;       // the statement stopper's wait (auto reset)

[[noreturn]] void end_now() {
    terminal_restore();
    TerminateProcess(GetCurrentProcess(), interrupted_status);
    ExitProcess(interrupted_status);
}

BOOL WINAPI on_control(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (!recording || process_detail::interrupt_recorded) end_now();
        process_detail::interrupt_recorded = true;
        if (watch_event != nullptr) SetEvent(watch_event);
        if (wake_event != nullptr) SetEvent(wake_event);
        return TRUE;
    default:
        // The console closes or the session ends: the default ends the process.
        terminal_restore();
        return FALSE;
    }
}

// A standard descriptor without a usable handle (none given, or closed).
bool descriptor_missing(int fd) {
    intptr_t handle = _get_osfhandle(fd);
    if (handle == -1 || handle == -2) return true;
    return GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_UNKNOWN &&
           GetLastError() != NO_ERROR;
}

// Blanks the units of `line` from `start` to `end` (the line's length at most).
template <typename unit> void blank(unit* line, size_t length, size_t start, size_t end) {
    for (size_t at = start; at < end && at < length; ++at)
        line[at] = unit(' ');
}

// The text of an argument found in the wide command line, in the ANSI code
// page the C runtime made argv in; false when it does not fit.
bool ansi_text(const wchar_t* text, size_t length, char* ansi, size_t size) {
    if (length == 0) {
        ansi[0] = '\0';
        return size > 0;
    }
    const int n = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), ansi,
                                      static_cast<int>(size - 1), nullptr, nullptr);
    if (n <= 0) return false;
    ansi[n] = '\0';
    return true;
}

// Blanks argument `index` of `line` when its text there is `expected`; else
// every argument after the program's name, so that a rule of splitting read
// otherwise than the C runtime reads it leaves nothing of the secret.
template <typename unit>
void blank_argument(unit* line, size_t length, int index, const char* expected) {
    constexpr size_t text_size = 32768; // a command line's length at most
    static unit text[text_size];
    size_t start = 0;
    size_t end = 0;
    const size_t found = command_line_argument(line, length, index, &start, &end, text, text_size);
    bool same = false;
    if (found != no_argument) {
        if constexpr (sizeof(unit) == 1) {
            same = strlen(expected) == found && memcmp(text, expected, found) == 0;
        } else {
            static char ansi[4 * text_size];
            same = ansi_text(text, found, ansi, sizeof ansi) && strcmp(ansi, expected) == 0;
            explicit_bzero(ansi, sizeof ansi);
        }
    }
    explicit_bzero(text, sizeof text);
    if (same) {
        blank(line, length, start, end);
        return;
    }
    size_t name_end = 0;
    command_line_argument(line, length, 0, &start, &name_end, text, 0);
    blank(line, length, name_end, length);
}

} // namespace

std::atomic<bool> process_detail::interrupt_recorded{false};

// Bytes in and out as they are: the line rules drop carriage returns
// themselves, and output never gains any, --version's included.
void binary_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd)
        if (!descriptor_missing(fd)) _setmode(fd, _O_BINARY);
}

bool open_missing_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (!descriptor_missing(fd)) continue;
        int opened = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
        if (opened < 0) return false;
        if (opened != fd) {
            bool moved = _dup2(opened, fd) == 0;
            _close(opened);
            if (!moved) return false;
        }
    }
    return true;
}

// No core file is written on Windows; the error-reporting dumps are the
// system's and left as the user set them.
bool make_undumpable() {
    return true;
}

namespace {

// The process's own PEB. GCC 12 takes the segment read of NtCurrentTeb for
// an access past an empty array.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
PEB* own_peb() {
    return NtCurrentTeb()->ProcessEnvironmentBlock;
}
#pragma GCC diagnostic pop

} // namespace

void hide_command_line_argument(char* const* argv, int index) {
    // What other processes read: the process parameters' line in the PEB,
    // which GetCommandLineW hands out too.
    UNICODE_STRING& shown = own_peb()->ProcessParameters->CommandLine;
    if (shown.Buffer != nullptr)
        blank_argument(shown.Buffer, shown.Length / sizeof(wchar_t), index, argv[index]);
    // The ANSI copy that the C runtime split argv from.
    if (char* ansi = GetCommandLineA()) blank_argument(ansi, strlen(ansi), index, argv[index]);
}

// The console's handler runs beside the main thread, which may be writing
// the very bytes an ending action would write: none is run.
void set_ending_action(void (*)()) {}

bool install_signal_guards() {
    wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watch_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    bool handler = SetConsoleCtrlHandler(on_control, TRUE) != 0;
    return handler && wake_event != nullptr && watch_event != nullptr;
}

void interrupts_recorded(bool recorded) {
    recording = recorded;
}

void interrupt_clear() {
    process_detail::interrupt_recorded = false;
}

void end_by_interrupt() {
    terminal_restore();
    fflush(nullptr);
    _exit(static_cast<int>(interrupted_status));
}

// The waits at the console use events, not descriptors.
int wake_fd() {
    return -1;
}

// A console process is never stopped, and a resize is not waited for.
unsigned wake_drain() {
    if (wake_event != nullptr) ResetEvent(wake_event);
    return 0;
}

bool interrupt_watch_ready() {
    return watch_event != nullptr;
}

bool interrupt_watch_wait() {
    return watch_event != nullptr && WaitForSingleObject(watch_event, INFINITE) == WAIT_OBJECT_0;
}

void* interrupt_wake_handle() {
    return wake_event;
}

bool interrupt_wait(unsigned long ms) {
    if (process_detail::interrupt_recorded) return true;
    if (wake_event != nullptr) WaitForSingleObject(wake_event, ms);
    return process_detail::interrupt_recorded;
}
