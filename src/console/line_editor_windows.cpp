// Line input at the Windows console: the console's own line editing and
// history (its cooked mode) on standard input, read by the common line rules.
// There is no libedit and no history file here.
#include <cstdio>

#include "console/line_editor.h"
#include "console/output.h"
#include "platform/process_windows.h"

namespace {

bool started = false;

// Ctrl+C ends the console's read of the line at once, while the control
// handler that records the press runs on a thread of its own: the press may
// be recorded a little after the read has ended.
constexpr unsigned long press_wait_ms = 200;

} // namespace

bool editor_start() {
    started = true;
    return true;
}

bool editor_active() {
    return started;
}

void editor_history_open() {}

line_read editor_read(const char* prompt, char* buffer, size_t size, bool /*history*/) {
    output_text(prompt);
    line_read line = read_line(buffer, size);
    if (line.ended && !output_failed() && interrupt_wait(press_wait_ms)) {
        // The line was dropped, not the input ended: the console reads on.
        clearerr(stdin);
        buffer[0] = '\0';
        return line_read{false, false, false, true};
    }
    return line;
}

void editor_stop() {
    started = false;
}
