#include "console/line_input.h"

#include <cerrno>
#include <cstring>

#include "console/line_editor.h"
#include "console/output.h"
#include "console/terminal_input.h"
#include "platform/terminal.h"

namespace {

constexpr int end_of_input_byte = 26; // Ctrl+Z

// Zeroes the bytes of the stream's buffer that have been read: what comes
// next is untouched. Only where the C library's buffer can be reached.
void wipe_consumed_input(FILE* in) {
#if defined(__GLIBC__)
    if (in->_IO_read_base != nullptr && in->_IO_read_ptr > in->_IO_read_base)
        explicit_bzero(in->_IO_read_base,
                       static_cast<size_t>(in->_IO_read_ptr - in->_IO_read_base));
#else
    (void)in;
#endif
}

} // namespace

line_read read_line_from(FILE* in, char* buffer, size_t size) {
    line_read result{false, false, false, false};
    size_t stored = 0;     // bytes kept, up to size - 1
    size_t line_bytes = 0; // bytes of the line seen, CR not counted
    bool text_open = true; // false once a zero byte has ended the text
    for (;;) {
        int c = getc_unlocked(in);
        if (c == end_of_input_byte) {
            // Leave it in the stream so that every later read stops here too.
            ungetc(c, in);
            c = EOF;
        }
        if (c == EOF) {
            if (line_bytes == 0) result.ended = true;
            break;
        }
        if (c == '\r') continue;
        if (c == '\n') break;
        ++line_bytes;
        if (c == '\0') {
            result.had_zero = true;
            text_open = false;
        } else if (text_open && stored + 1 < size) {
            buffer[stored++] = static_cast<char>(c);
        }
    }
    result.too_long = line_bytes > size - 1;
    buffer[stored] = '\0';
    return result;
}

line_read no_line(char* buffer, bool ended, bool interrupted) {
    buffer[0] = '\0';
    return line_read{ended, false, false, interrupted};
}

namespace {

constexpr unsigned char key_backspace = 0x7f;
constexpr unsigned char key_ctrl_h = 0x08;
constexpr unsigned char key_ctrl_u = 0x15;
constexpr unsigned char key_ctrl_d = 0x04;

// The password from the terminal's reader, nothing shown. Bytes past the
// buffer are counted, so that too_long tells of them.
line_read read_hidden_keys(const char* prompt, char* buffer, size_t size) {
    const bool utf8 = locale_is_utf8();
    size_t stored = 0;
    size_t length = 0;
    bool had_zero = false;
    for (;;) {
        input_event event = input_next();
        if (event.kind == input_kind::ended) {
            if (length == 0) return no_line(buffer, true, false);
            break;
        }
        if (event.kind == input_kind::interrupted) {
            // Ctrl+C ends the run here; it is recorded only while statements run.
            return no_line(buffer, false, true);
        }
        if (event.kind == input_kind::resumed) {
            // What was typed before the stop is dropped: a fresh prompt says so.
            stored = length = 0;
            had_zero = false;
            output_text(prompt);
            output_flush();
            continue;
        }
        if (event.kind == input_kind::resized) continue;
        if (event.kind == input_kind::key && event.key.kind == key_kind::sequence) continue;
        if (event.kind == input_kind::key && event.length == 1) {
            const unsigned char c = event.bytes[0];
            if (c == '\r' || c == '\n') break;
            if (c == key_ctrl_d) {
                if (length == 0) return no_line(buffer, true, false);
                continue;
            }
            if (c == key_backspace || c == key_ctrl_h) {
                // One character: a UTF-8 one with its continuation bytes.
                bool continuation = true;
                while (length > 0 && continuation) {
                    --length;
                    continuation = utf8 && length < stored &&
                                   (static_cast<unsigned char>(buffer[length]) & 0xC0) == 0x80;
                }
                if (stored > length) stored = length;
                continue;
            }
            if (c == key_ctrl_u) {
                stored = length = 0;
                had_zero = false;
                continue;
            }
        }
        // A character, or a paste up to its first line end.
        for (size_t i = 0; i < event.length; ++i) {
            const unsigned char c = event.bytes[i];
            if (event.kind == input_kind::paste && (c == '\r' || c == '\n')) break;
            ++length;
            if (c == '\0') had_zero = true;
            if (!had_zero && stored + 1 < size) buffer[stored++] = static_cast<char>(c);
        }
    }
    buffer[stored] = '\0';
    return line_read{false, length > size - 1, had_zero, false};
}

} // namespace

line_read read_line(char* buffer, size_t size) {
    // Once standard output has failed nothing more is read: the run is over.
    if (!output_flush()) return no_line(buffer, true, false);
    return read_line_from(stdin, buffer, size);
}

void line_input_start(bool interactive) {
    const bool editing = interactive && editor_start();
    if (interactive && !editing) output_message("cannot set up line editing");
    if (!terminal_input_start(editing))
        output_warning("cannot set up the terminal for keys", errno);
}

bool line_input_interactive() {
    return editor_active() && terminal_input_interactive();
}

line_read read_line_prompted(const char* prompt, char* buffer, size_t size, bool history) {
    if (editor_active()) return editor_read(prompt, buffer, size, history);
    output_text(prompt);
    return read_line(buffer, size);
}

line_read read_line_hidden(const char* prompt, char* buffer, size_t size) {
    output_text(prompt);
    if (!output_flush()) return no_line(buffer, true, false);
    if (terminal_input_interactive()) {
        // A signal that ends the run here leaves the shell a line of its own.
        terminal_leave_text_set("\r\n", 2);
        line_read result = read_hidden_keys(prompt, buffer, size);
        terminal_leave_text_clear();
        input_wipe_taken();
        terminal_write_line_end();
        return result;
    }
    if (!stdin_is_terminal()) {
        line_read result = read_line_from(stdin, buffer, size);
        wipe_consumed_input(stdin);
        return result;
    }
    // As readpassphrase does: what cannot be typed unseen is not asked for.
    if (!echo_off()) {
        line_read refused = no_line(buffer, false, false);
        refused.unseen_failed = true;
        return refused;
    }
    line_read result = read_line_from(stdin, buffer, size);
    wipe_consumed_input(stdin);
    if (!echo_restore()) output_warning("cannot switch echo back on", errno);
    terminal_write_line_end();
    return result;
}
