#include "console/line_input.h"

#include <cerrno>
#include <cstring>

#include "console/line_editor.h"
#include "console/output.h"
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

namespace {

// Once standard output has failed nothing more is read: the run is over.
line_read no_line(char* buffer) {
    buffer[0] = '\0';
    return line_read{true, false, false, false};
}

} // namespace

line_read read_line(char* buffer, size_t size) {
    if (!output_flush()) return no_line(buffer);
    return read_line_from(stdin, buffer, size);
}

void line_input_start(bool interactive) {
    if (interactive && !editor_start()) output_message("cannot set up line editing");
}

line_read read_line_prompted(const char* prompt, char* buffer, size_t size, bool history) {
    if (editor_active()) return editor_read(prompt, buffer, size, history);
    output_text(prompt);
    return read_line(buffer, size);
}

line_read read_line_hidden(char* buffer, size_t size) {
    if (!output_flush()) return no_line(buffer);
    if (!stdin_is_terminal()) {
        line_read result = read_line_from(stdin, buffer, size);
        wipe_consumed_input(stdin);
        return result;
    }
    // As readpassphrase does: what cannot be typed unseen is not asked for.
    if (!echo_off()) {
        line_read refused = no_line(buffer);
        refused.ended = false;
        refused.unseen_failed = true;
        return refused;
    }
    line_read result = read_line_from(stdin, buffer, size);
    wipe_consumed_input(stdin);
    if (!echo_restore()) output_warning("cannot switch echo back on", errno);
    terminal_write_line_end();
    return result;
}
