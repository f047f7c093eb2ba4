// The process at the Windows console: standard handles, and Ctrl+C and
// Ctrl+Break through the console's control handler, which runs on a thread of
// its own. Status 130 ends the run where POSIX ends it by SIGINT.
#include "platform/process.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include "platform/process_windows.h"
#include "platform/terminal.h"

namespace {

constexpr UINT interrupted_status = 130; // as a shell reports the end by Ctrl+C

std::atomic<bool> recording{false}; // a press is recorded, not fatal
std::atomic<bool> pending{false};   // a recorded press not dealt with yet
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
        if (!recording || pending) end_now();
        pending = true;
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

} // namespace

bool open_missing_standard_fds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (descriptor_missing(fd)) {
            int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened < 0) return false;
            if (opened != fd) {
                bool moved = _dup2(opened, fd) == 0;
                _close(opened);
                if (!moved) return false;
            }
        }
        // Bytes in and out as they are: the line rules drop carriage returns
        // themselves, and output never gains any.
        _setmode(fd, _O_BINARY);
    }
    return true;
}

// No core file is written on Windows; the error-reporting dumps are the
// system's and left as the user set them.
bool make_undumpable() {
    return true;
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

bool interrupt_pending() {
    return pending;
}

void interrupt_clear() {
    pending = false;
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
    if (pending) return true;
    if (wake_event != nullptr) WaitForSingleObject(wake_event, ms);
    return pending;
}
