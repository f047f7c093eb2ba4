#include "console/line_editor.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <histedit.h>
#include <poll.h>
#include <unistd.h>

#include "console/history.h"
#include "console/output.h"
#include "console/text.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr size_t path_size = 4096;
constexpr size_t entry_size = 1024; // the longest command, 1023 bytes

EditLine* editor = nullptr;   // null: no editor, lines are read plainly
History* session = nullptr;   // the session's history, where Up finds lines
const char* prompt_text = ""; // what the editor shows before the line
bool mode_recorded = false;   // the editor's mode of this read is recorded

int history_limit = default_history_size;
char history_path[path_size];
history_file file;
char last_remembered[entry_size]; // "" while there is none
char last_saved[entry_size];

char* show_prompt(EditLine*) {
    return const_cast<char*>(prompt_text);
}

// The one byte source of the editor: standard input, a Ctrl+C press, or the
// process going on after a stop (then the prompt and line are shown again).
int read_character(EditLine* el, wchar_t* character) {
    if (!mode_recorded) {
        // libedit has put its mode in force before its first read.
        editor_mode_applied();
        mode_recorded = true;
    }
    mbstate_t state{};
    for (;;) {
        if (interrupt_pending()) {
            errno = EINTR;
            return -1;
        }
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
        int ready = poll(p, wake_fd() >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (p[1].revents != 0) {
            if (wake_drain()) el_set(el, EL_REFRESH);
            continue;
        }
        unsigned char byte;
        ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (MB_CUR_MAX == 1) {
            *character = byte;
            return 1;
        }
        char piece = static_cast<char>(byte);
        size_t taken = mbrtowc(character, &piece, 1, &state);
        if (taken == static_cast<size_t>(-2)) continue; // more bytes of the character
        if (taken == static_cast<size_t>(-1)) {
            // Not a character of the locale: dropped, as the editor could not show it.
            state = mbstate_t{};
            continue;
        }
        return 1;
    }
}

void insert_character(EditLine* el, wchar_t character) {
    wchar_t text[2] = {character, L'\0'};
    el_winsertstr(el, text);
}

// Bound to the start of a bracketed paste: the pasted text up to its end
// marker becomes part of the line, its line ends kept, so that it runs as one
// command only when Enter is pressed. Line ends at the very end are dropped.
unsigned char insert_paste(EditLine* el, int) {
    static const wchar_t end_marker[] = L"\x1b[201~";
    const size_t marker_length = wcslen(end_marker);
    size_t matched = 0;    // characters of the end marker seen so far
    size_t line_ends = 0;  // held back: only inserted when more text follows
    bool after_cr = false; // a CR just became a line end; an LF after it is the same one
    for (;;) {
        wchar_t c;
        if (el_wgetc(el, &c) != 1) return CC_EOF;
        if (c == end_marker[matched]) {
            if (++matched == marker_length) return CC_REFRESH;
            continue;
        }
        // Not the marker after all: what was held of it is text.
        for (size_t i = 0; i < matched; ++i)
            insert_character(el, end_marker[i]);
        if (matched > 0) after_cr = false;
        matched = c == end_marker[0] ? 1 : 0;
        if (matched == 1) continue;
        if (c == L'\r' || c == L'\n') {
            if (!(c == L'\n' && after_cr)) ++line_ends;
            after_cr = c == L'\r';
            continue;
        }
        after_cr = false;
        for (; line_ends > 0; --line_ends)
            insert_character(el, L'\n');
        insert_character(el, c);
    }
}

void bind(const char* keys, const char* function) {
    el_set(editor, EL_BIND, keys, function, nullptr);
}

// Keys libedit's Emacs map leaves out or binds otherwise than a user of a
// console expects; ~/.editrc, read afterwards, may change them again.
void bind_keys() {
    el_set(editor, EL_ADDFN, "sqlcon-paste", "insert bracketed pasted text", insert_paste);
    bind("\\e[200~", "sqlcon-paste");
    static const char* const home_keys[] = {"\\e[H", "\\eOH", "\\e[1~", "\\e[7~"};
    static const char* const end_keys[] = {"\\e[F", "\\eOF", "\\e[4~", "\\e[8~"};
    for (const char* keys : home_keys)
        bind(keys, "ed-move-to-beg");
    for (const char* keys : end_keys)
        bind(keys, "ed-move-to-end");
    bind("\\e[3~", "ed-delete-next-char");
    bind("^W", "ed-delete-prev-word");
    bind("^U", "vi-kill-line-prev");
    bind("^R", "em-inc-search-prev");
}

void take_entry(const char* entry, void*) {
    HistEvent event;
    history(session, &event, H_ENTER, entry);
    copy_bounded(last_remembered, entry_size, entry);
    copy_bounded(last_saved, entry_size, entry);
}

void remember(const char* line) {
    if (history_limit == 0) return;
    history_decision decision = decide_history(line, last_remembered, last_saved);
    if (decision.remember) {
        HistEvent event;
        history(session, &event, H_ENTER, line);
        copy_bounded(last_remembered, entry_size, line);
    }
    if (decision.save && file.fd >= 0 && history_file_append(&file, line))
        copy_bounded(last_saved, entry_size, line);
}

line_read no_line(char* buffer, bool ended, bool interrupted) {
    buffer[0] = '\0';
    return line_read{ended, false, false, interrupted};
}

} // namespace

bool editor_start() {
    editor = el_init("sqlcon", stdin, stdout, stderr);
    session = history_init();
    if (editor == nullptr || session == nullptr) {
        editor_stop();
        return false;
    }
    HistEvent event;
    history(session, &event, H_SETSIZE, default_history_size);
    el_set(editor, EL_EDITOR, "emacs");
    el_set(editor, EL_PROMPT, show_prompt);
    el_set(editor, EL_GETCFN, read_character);
    el_set(editor, EL_HIST, history, session);
    bind_keys();
    el_source(editor, nullptr); // ~/.editrc, when there is one
    return true;
}

bool editor_active() {
    return editor != nullptr;
}

void editor_history_open() {
    if (editor == nullptr) return;
    if (!history_size_from(getenv("SQLCON_HISTSIZE"), &history_limit))
        output_message("SQLCON_HISTSIZE is not a number of entries; 1000 are kept");
    if (history_limit == 0) return;
    HistEvent event;
    history(session, &event, H_SETSIZE, history_limit);
    if (!history_file_path(history_path, sizeof history_path, getenv("SQLCON_HISTFILE"),
                           getenv("HOME")))
        return;
    history_file_open(&file, history_path, history_limit, take_entry, nullptr);
}

line_read editor_read(const char* prompt, char* buffer, size_t size, bool keep) {
    if (!output_flush()) return no_line(buffer, true, false);
    prompt_text = prompt;
    mode_recorded = false;
    if (!editor_mode_begin()) output_warning("cannot read the terminal's settings", errno);
    int count = 0;
    const char* line = el_gets(editor, &count);
    editor_mode_end();
    if (interrupt_pending()) return no_line(buffer, false, true);
    if (line == nullptr || count <= 0) return no_line(buffer, true, false);
    size_t length = static_cast<size_t>(count);
    if (length > 0 && line[length - 1] == '\n') --length; // the Enter
    line_read result{false, length > size - 1, strlen(line) < length, false};
    size_t kept = result.too_long ? size - 1 : length;
    memcpy(buffer, line, kept);
    buffer[kept] = '\0';
    if (keep && !result.too_long && !result.had_zero) remember(buffer);
    return result;
}

void editor_stop() {
    history_file_close(&file);
    if (editor != nullptr) {
        // el_end would put back the terminal's settings with TCSAFLUSH and so
        // drop what was typed ahead for the shell; the terminal layer puts
        // them back without a flush.
        el_set(editor, EL_EDITMODE, 0);
        el_end(editor);
    }
    if (session != nullptr) history_end(session);
    editor = nullptr;
    session = nullptr;
}
