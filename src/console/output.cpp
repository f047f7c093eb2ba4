#include "console/output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "console/conversion.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/write_all.h"

char output_detail::buffer[output_capacity + slack];
size_t output_detail::used = 0;
int output_detail::failure = 0;
size_t output_detail::rows_end = output_capacity;
volatile sig_atomic_t output_detail::whole = 0;

namespace {

using output_detail::buffer;
using output_detail::failure;
using output_detail::rows_end;
using output_detail::slack;
using output_detail::used;
using output_detail::whole;

constexpr int broken_pipe_status = 128 + 13; // as a shell reports death by SIGPIPE

bool immediate = false;                                 // written out at each line end (a terminal)
int output_fd = 1;                                      // where the bytes go
text_layout layout{display_mode::bytes, {}, false, {}}; // how server text is shown

// 1 while `buffer` is being written out or moved: a signal handler then
// leaves it alone.
volatile sig_atomic_t writing = 0;

// `slack` spaces: padding is copied from here in blocks.
const char* const space_block = output_detail::spaces;

// Standard error, unbuffered: "sqlcon: " and the pieces, then a line end.
void write_error_line(const char* first, const char* second = nullptr) {
    const char* pieces[] = {"sqlcon: ", first, second ? ": " : "", second ? second : "", "\n"};
    for (const char* piece : pieces)
        // Standard error is gone too: nothing left to tell.
        if (!write_all(STDERR_FILENO, piece, strlen(piece))) return;
}

void fail(int error_number) {
    if (failure != 0) return;
    failure = error_number;
    rows_end = 0;
    used = 0;
    whole = 0;
    // Whoever closed the pipe wanted no more; that is no error to tell about.
    if (error_number != EPIPE) write_error_line("write error", strerror(error_number));
}

// Writes the bytes out unless a write has failed before; records a failure.
void write_out(const char* bytes, size_t length) {
    if (failure != 0) return;
    if (!write_all(output_fd, bytes, length)) fail(errno);
}

// Writes out the whole lines held and keeps the line begun after them.
void write_whole() {
    const size_t count = static_cast<size_t>(whole);
    writing = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    write_out(buffer, count);
    if (failure == 0) {
        memmove(buffer, buffer + count, used - count);
        used -= count;
    }
    whole = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writing = 0;
}

// Room for `length` more bytes: the whole lines held are written out, so that
// output never stops inside a row; all that is held when that is not enough.
void make_room(size_t length) {
    if (whole > 0 && length <= output_capacity - (used - static_cast<size_t>(whole)))
        write_whole();
    else
        output_flush();
}

void append_slow(const char* bytes, size_t length) {
    if (length >= output_capacity) {
        output_flush();
        write_out(bytes, length);
        return;
    }
    make_room(length);
    if (failure != 0) return;
    memcpy(buffer + used, bytes, length);
    used += length;
}

inline void append(const char* bytes, size_t length) {
    if (length <= output_capacity - used) {
        memcpy(buffer + used, bytes, length);
        used += length;
        return;
    }
    append_slow(bytes, length);
}

// Converts bytes into the buffer in pieces that fit: the source is never changed.
void append_converted(const char* text, size_t length) {
    while (length > 0 && failure == 0) {
        if (used == output_capacity) make_room(1);
        size_t room = output_capacity - used;
        size_t n = length < room ? length : room;
        memcpy(buffer + used, text, n);
        convert_bytes(buffer + used, n);
        used += n;
        text += n;
        length -= n;
    }
}

// Server text as a terminal is sent it, converted through `table` (null:
// none); returns the screen columns it takes. Kept apart from the byte paths,
// which never pay for the escaping.
size_t append_shown(const char* text, size_t length, const unsigned char* table) {
    // Most values: the bytes as they are, a column each.
    if (table == nullptr && layout.ascii_plain && printable_ascii_text(text, length)) {
        append(text, length);
        return length;
    }
    size_t columns = 0;
    size_t at = 0;
    while (at < length) {
        if (output_capacity - used < shown_text_capacity) {
            make_room(shown_text_capacity);
            if (failure != 0) return columns;
        }
        // Room for one whole piece at every step until the buffer is nearly full.
        columns += shown_run(text, length, &at, table, layout, buffer, &used,
                             output_capacity - shown_text_capacity);
    }
    return columns;
}

} // namespace

void output_init(int fd, bool write_through) {
    output_flush();
    output_fd = fd;
    immediate = write_through;
    failure = 0;
    rows_end = output_capacity;
    layout.mode = display_mode::bytes;
}

void output_init_stdout() {
    const bool terminal = stdout_is_terminal();
    output_init(STDOUT_FILENO, terminal);
    make_text_layout(display_mode_for(terminal), &layout);
    // Whole rows held are not lost when a signal ends the run.
    set_ending_action(output_write_whole_at_end);
}

void output_set_display(display_mode mode) {
    make_text_layout(mode, &layout);
}

display_mode output_display() {
    return layout.mode;
}

bool output_flush() {
    writing = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (failure == 0) write_out(buffer, used);
    used = 0;
    whole = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writing = 0;
    return failure == 0;
}

void output_write_whole() {
    if (whole > 0) write_whole();
}

void output_write_whole_at_end() {
    // A write cut short by the signal has written an unknown part: nothing more.
    if (writing != 0 || failure != 0) return;
    const size_t count = static_cast<size_t>(whole);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The process ends next: a failure here has no one left to tell.
    (void)write_all(output_fd, buffer, count);
}

bool output_failed() {
    return failure != 0;
}

int output_finish(int status) {
    const bool flushed = output_flush();
    // While standard output is still open: bracketed paste is switched off
    // through it, after everything written before.
    terminal_restore();
    if (flushed && close(output_fd) != 0 && errno != EINTR) fail(errno);
    if (failure == 0) return status;
    return failure == EPIPE ? broken_pipe_status : 1;
}

void output_warning(const char* what, int error_number) {
    write_error_line(what, strerror(error_number));
}

void output_message(const char* text) {
    write_error_line(text);
}

void output_bytes(const char* bytes, size_t length) {
    append(bytes, length);
}

void output_char(char c) {
    if (used == output_capacity) make_room(1);
    buffer[used++] = c;
    if (c != '\n') return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    whole = static_cast<sig_atomic_t>(used);
    if (immediate) output_flush();
}

void output_text(const char* text) {
    const size_t length = strlen(text);
    append(text, length);
    if (immediate && memchr(text, '\n', length) != nullptr) output_flush();
}

void output_spaces(size_t count) {
    while (count > slack) {
        append(space_block, slack);
        count -= slack;
    }
    append(space_block, count);
}

void output_repeat(char c, size_t count) {
    char block[128];
    memset(block, c, sizeof block);
    while (count > sizeof block) {
        append(block, sizeof block);
        count -= sizeof block;
    }
    append(block, count);
}

void output_unsigned(uint64_t value) {
    char digits[20];
    size_t at = sizeof digits;
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    append(digits + at, sizeof digits - at);
}

void output_signed(int64_t value) {
    if (value < 0) {
        output_char('-');
        output_unsigned(0 - static_cast<uint64_t>(value));
        return;
    }
    output_unsigned(static_cast<uint64_t>(value));
}

void output_converted(const char* text, size_t length) {
    if (layout.mode != display_mode::bytes) {
        append_shown(text, length, active_table);
        return;
    }
    if (active_table == nullptr) {
        append(text, length);
        return;
    }
    append_converted(text, length);
}

size_t output_server_text(const char* text, size_t length) {
    if (layout.mode != display_mode::bytes) return append_shown(text, length, nullptr);
    append(text, length);
    return length;
}

size_t output_server_text_columns(const char* text, size_t length) {
    return shown_columns(text, length, nullptr, layout);
}

size_t output_cell_columns(const char* value, size_t length) {
    return cell_columns(value, length, active_table, layout);
}

void output_cell(const char* value, size_t length, size_t width) {
    const unsigned char* table = active_table;
    if (value == nullptr) {
        // The client's own text: the same under every conversion.
        value = null_text;
        length = null_text_length;
        table = nullptr;
    }
    if (layout.mode != display_mode::bytes) {
        output_spaces(cell_padding(width, append_shown(value, length, table)));
        return;
    }
    const size_t padding = cell_padding(width, length);
    if (length + padding > output_capacity - used) {
        if (length + padding > output_capacity) {
            // Too large for the buffer: through it in pieces.
            output_converted(value, length);
            output_spaces(padding);
            return;
        }
        make_room(length + padding);
    }
    char* at = buffer + used;
    memcpy(at, value, length);
    convert_bytes(at, length);
    // A fixed-size store is cheaper than a fill of the exact length; what it
    // writes past the padding lies in the slack or is overwritten next.
    if (padding <= slack)
        memcpy(at + length, space_block, slack);
    else
        memset(at + length, ' ', padding);
    used += length + padding;
}

output_rows output_rows_for(const size_t* widths, unsigned int count) {
    // Each short cell moves on by at most short_cell bytes and its stores
    // reach at most short_cell bytes past that, into the slack; the line end
    // takes one more.
    const size_t room = (static_cast<size_t>(count) + 2) * output_detail::short_cell;
    // No row without cells takes its own path, which writes one cell at least.
    const bool unconverted = active_table == nullptr && count > 0;
    return {widths, count, layout.mode == display_mode::bytes && unconverted,
            layout.mode != display_mode::bytes && unconverted && layout.ascii_plain, room};
}

bool output_detail::row_rest(const size_t* widths, unsigned int count, const char* const* values,
                             const unsigned long* lengths, unsigned int first) {
    for (unsigned int i = first; i < count; ++i)
        output_cell(values[i], lengths[i], widths[i]);
    // Also at a terminal the line end writes nothing out.
    if (used == output_capacity) make_room(1);
    buffer[used++] = '\n';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    whole = static_cast<sig_atomic_t>(used);
    return failure == 0;
}
