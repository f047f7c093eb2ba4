#include "console/line_editor.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <histedit.h>
#include <unistd.h>

#include "console/editor_keys.h"
#include "console/history.h"
#include "console/line_layout.h"
#include "console/output.h"
#include "console/terminal_input.h"
#include "console/text.h"
#include "platform/file_path.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr size_t entry_size = 1024; // the longest command, 1023 bytes

EditLine* editor = nullptr;    // null: no editor, lines are read plainly
History* session = nullptr;    // the session's history, where Up finds lines
FILE* editor_output = nullptr; // what libedit writes to the terminal goes through here
const char* prompt_text = "";  // what the editor shows before the line
bool mode_recorded = false;    // the editor's mode of this read is recorded

int history_limit = default_history_size;
char history_path[file_path_size];
history_file file;
char last_remembered[entry_size]; // "" while there is none
char last_saved[entry_size];

char* show_prompt(EditLine*) {
    return const_cast<char*>(prompt_text);
}

// ---- What libedit draws ----
// libedit's drawing of a line is right as long as every character takes one
// column; next to a combining mark or a wide character its own record of the
// screen goes wrong, and so would what it draws after. So what it writes is
// held until it asks for the next key, when the line it drew is known: a line
// of one-column characters gets libedit's drawing as it is; any other line,
// and the first line after one, is drawn anew by sqlcon from the prompt on,
// after libedit has drawn it in full for its own record (that drawing is
// dropped). Either way libedit's record and the screen agree again.

enum class drawing { hold, pass, drop };

drawing output_mode = drawing::hold;
char held[1 << 16];         // libedit's drawing since the last key
size_t held_length = 0;     // bytes of it
bool held_overflow = false; // more came than `held` takes: the line is drawn anew

// The screen as the last key left it.
struct shown_line {
    bool own = false;      // drawn by sqlcon, not by libedit
    screen_place cursor{}; // where the terminal's cursor stands
    screen_place end{};    // where the line ends
};
shown_line shown;

ssize_t take_editor_output(void*, const char* bytes, size_t length) {
    switch (output_mode) {
    case drawing::hold:
        if (length > sizeof held - held_length) {
            held_overflow = true;
        } else {
            memcpy(held + held_length, bytes, length);
            held_length += length;
        }
        break;
    case drawing::pass:
        output_bytes(bytes, length);
        break;
    case drawing::drop:
        break;
    }
    return static_cast<ssize_t>(length);
}

void emit_to_output(const char* bytes, size_t length, void*) {
    output_bytes(bytes, length);
}

void write_moves(screen_place from, screen_place to) {
    char moves[64];
    output_bytes(moves, cursor_moves(from, to, moves));
}

size_t editor_size(const char* capability, size_t fallback) {
    int value = 0;
    if (el_get(editor, EL_GETTC, capability, &value) != 0 || value <= 0) return fallback;
    return static_cast<size_t>(value);
}

line_places places_of(const LineInfoW* line, size_t columns) {
    return lay_out_line(prompt_text, line->buffer,
                        static_cast<size_t>(line->lastchar - line->buffer),
                        static_cast<size_t>(line->cursor - line->buffer), columns);
}

// When a signal ends the run now, the shell's text starts below the line.
void note_leave_text() {
    char moves[64];
    size_t length = cursor_moves(shown.cursor, screen_place{shown.end.row, 0}, moves);
    moves[length++] = '\n';
    terminal_leave_text_set(moves, length);
}

// The line is one that sqlcon draws: one that libedit's drawing leaves wrong,
// unless it is taller than the screen, which libedit scrolls by itself.
bool drawn_by_sqlcon(const LineInfoW* line, size_t columns) {
    const size_t length = static_cast<size_t>(line->lastchar - line->buffer);
    return line_needs_own_drawing(line->buffer, length) &&
           places_of(line, columns).end.row < editor_size("li", 24);
}

// The line drawn afresh, from the prompt's first column; the cursor stands
// at shown.cursor.
void redraw(EditLine* el) {
    write_moves(shown.cursor, screen_place{0, 0});
    output_text("\x1b[J");
    const LineInfoW* line = el_wline(el);
    const size_t length = static_cast<size_t>(line->lastchar - line->buffer);
    const size_t columns = editor_size("co", 80);
    const bool own = drawn_by_sqlcon(line, columns);
    output_mode = own ? drawing::drop : drawing::pass;
    el_set(el, EL_REFRESH);
    fflush(editor_output);
    output_mode = drawing::hold;
    line = el_wline(el); // in vi's command mode the refresh may move the cursor
    const line_places places = places_of(line, columns);
    if (own) {
        draw_line(prompt_text, line->buffer, length, columns, emit_to_output, nullptr);
        write_moves(places.end, places.cursor);
    }
    shown = shown_line{own, places.cursor, places.end};
}

// libedit has done what the last key asked and wants the next one: its
// drawing goes out, or the line is drawn anew.
void settle(EditLine* el) {
    fflush(editor_output);
    const LineInfoW* line = el_wline(el);
    const size_t columns = editor_size("co", 80);
    if (!shown.own && !held_overflow && !drawn_by_sqlcon(line, columns)) {
        output_bytes(held, held_length);
        const line_places places = places_of(line, columns);
        shown = shown_line{false, places.cursor, places.end};
    } else {
        redraw(el);
    }
    held_length = 0;
    held_overflow = false;
    note_leave_text();
    output_flush();
}

// libedit has returned the line: its last drawing (the move below the line
// and the line end, after Enter) goes out, or the same is done here for a
// line sqlcon drew.
void finish(bool entered) {
    fflush(editor_output);
    if (!shown.own) {
        output_bytes(held, held_length);
    } else if (entered) {
        write_moves(shown.cursor, screen_place{shown.end.row, 0});
        output_char('\n');
    }
    held_length = 0;
    held_overflow = false;
    terminal_leave_text_clear();
    output_flush();
}

// ---- Keys into the editor ----
// Every key comes from the terminal's one reader: a character as it is (in
// the locale's encoding), a known key as the character bound to it
// (console/editor_keys.h); a sequence without an action is dropped whole.

wchar_t queued[16];            // characters passed to the editor one by one
size_t queued_at = 0;          // the next of them
size_t queued_end = 0;         // one past the last
wchar_t* paste_text = nullptr; // the paste that sqlcon-paste inserts
size_t paste_length = 0;       // its characters
size_t paste_room = 0;         // characters allocated

void queue(const wchar_t* characters, size_t count) {
    queued_at = 0;
    queued_end = 0;
    for (size_t i = 0; i < count && queued_end < sizeof queued / sizeof queued[0]; ++i)
        queued[queued_end++] = characters[i];
}

// The character of a key's bytes in the locale's encoding; false when they
// are none yet (a character of a multi-byte locale other than UTF-8 may come
// a byte per key) or none at all.
bool character_of_key(const unsigned char* bytes, size_t length, wchar_t* character) {
    static mbstate_t state{};
    size_t taken = mbrtowc(character, reinterpret_cast<const char*>(bytes), length, &state);
    if (taken == static_cast<size_t>(-2)) return false;
    if (taken == static_cast<size_t>(-1)) {
        state = mbstate_t{};
        return false;
    }
    return true;
}

// A paste's text as characters of the locale; bytes that are no character are left out.
void keep_paste(const unsigned char* bytes, size_t length) {
    paste_length = 0;
    // A byte gives at most one character; one more for the terminating zero.
    if (paste_room < length + 1) {
        auto* grown = static_cast<wchar_t*>(realloc(paste_text, (length + 1) * sizeof(wchar_t)));
        if (grown == nullptr) {
            output_message("no memory for the pasted text; it is left out");
            return;
        }
        paste_text = grown;
        paste_room = length + 1;
    }
    mbstate_t state{};
    size_t at = 0;
    while (at < length) {
        wchar_t character;
        size_t taken =
            mbrtowc(&character, reinterpret_cast<const char*>(bytes + at), length - at, &state);
        if (taken == static_cast<size_t>(-1) || taken == static_cast<size_t>(-2)) {
            state = mbstate_t{};
            ++at;
            continue;
        }
        if (taken == 0) taken = 1; // a zero byte: kept, so that the line is refused
        paste_text[paste_length++] = character;
        at += taken;
    }
}

bool in_vi_keymaps(EditLine* el) {
    const char* mode = nullptr;
    return el_get(el, EL_EDITOR, &mode) == 0 && mode != nullptr && strcmp(mode, "vi") == 0;
}

// What libedit reads the next character for.
editor_reading reading_now(EditLine* el) {
    const LineInfoW* line = el_wline(el);
    return editor_reading_of(line->buffer, static_cast<size_t>(line->lastchar - line->buffer),
                             static_cast<size_t>(line->cursor - line->buffer),
                             terminal_keys_signal());
}

// A new window size, applied to the line at once. The terminal has wrapped
// the prompt and the line anew at the new width (as xterm-compatible
// terminals do): the cursor's place is counted at that width, and the line
// is drawn again from the prompt.
void redraw_for_new_size(EditLine* el) {
    el_resize(el);
    shown.cursor = places_of(el_wline(el), editor_size("co", 80)).cursor;
    redraw(el);
    note_leave_text();
    output_flush();
}

// The editor's one source of characters.
int read_character(EditLine* el, wchar_t* character) {
    if (!mode_recorded) {
        // libedit has put its mode in force before its first read.
        editor_mode_applied();
        mode_recorded = true;
    }
    settle(el);
    for (;;) {
        if (queued_at < queued_end) {
            *character = queued[queued_at++];
            return 1;
        }
        if (interrupt_pending()) {
            // The screen goes on below the whole command.
            write_moves(shown.cursor, screen_place{shown.end.row, 0});
            output_flush();
            errno = EINTR;
            return -1;
        }
        input_event event = input_next();
        switch (event.kind) {
        case input_kind::interrupted:
            continue;
        case input_kind::ended:
            return 0;
        case input_kind::resumed:
            // The shell's lines stand above: the line is drawn where the cursor is.
            shown.cursor = screen_place{0, 0};
            redraw(el);
            note_leave_text();
            output_flush();
            continue;
        case input_kind::resized:
            redraw_for_new_size(el);
            continue;
        case input_kind::paste:
        case input_kind::key:
            break;
        }
        if (event.kind == input_kind::paste || event.key.kind == key_kind::sequence) {
            wchar_t characters[editor_characters_most];
            const size_t count =
                editor_characters_for(event.key, reading_now(el), in_vi_keymaps(el), characters);
            if (count > 0 && event.kind == input_kind::paste) keep_paste(event.bytes, event.length);
            queue(characters, count);
            continue;
        }
        if (character_of_key(event.bytes, event.length, character) &&
            editor_takes_character(*character))
            return 1;
    }
}

// Bound to the paste's key character: the paste's text becomes part of the
// line, its line ends kept, so that it runs as one command only when Enter is
// pressed. CR, LF and CR LF are each one line end; those at the very end are
// dropped.
unsigned char insert_paste(EditLine* el, int) {
    // Rewritten in place: the text never grows, as each line end put back
    // stands for one left out before it.
    wchar_t* text = paste_text;
    size_t length = 0;
    size_t line_ends = 0;  // held back: only inserted when more text follows
    bool after_cr = false; // a CR just became a line end; an LF after it is the same one
    for (size_t i = 0; i < paste_length; ++i) {
        const wchar_t c = paste_text[i];
        if (c == L'\r' || c == L'\n') {
            if (!(c == L'\n' && after_cr)) ++line_ends;
            after_cr = c == L'\r';
            continue;
        }
        after_cr = false;
        for (; line_ends > 0; --line_ends)
            text[length++] = L'\n';
        text[length++] = c;
    }
    paste_length = 0;
    if (length == 0) return CC_NORM;
    text[length] = L'\0';
    if (el_winsertstr(el, text) != 0) return CC_ERROR;
    return CC_REFRESH;
}

// Bound to End: the cursor behind the last character, in the vi insert mode
// too (where libedit's own move stops on the last character).
unsigned char move_to_end(EditLine* el, int) {
    const LineInfoW* line = el_wline(el);
    el_cursor(el, static_cast<int>(line->lastchar - line->cursor));
    return CC_CURSOR;
}

// sqlcon's key characters into the keymap in force, and with `command_map`
// into vi's command map too.
void bind_key_characters(bool command_map) {
    for (size_t i = 0; i < editor_key_binding_count; ++i) {
        const wchar_t keys[2] = {editor_key_bindings[i].character, L'\0'};
        el_wset(editor, EL_BIND, keys, editor_key_bindings[i].function, nullptr);
        if (command_map)
            el_wset(editor, EL_BIND, L"-a", keys, editor_key_bindings[i].function, nullptr);
    }
}

// Keys libedit's Emacs map leaves out or binds otherwise than a user of a
// console expects; ~/.editrc, read afterwards, may change them again.
void bind_keys() {
    el_set(editor, EL_ADDFN, "sqlcon-paste", "insert bracketed pasted text", insert_paste);
    el_set(editor, EL_ADDFN, "sqlcon-end", "move to the end of the line", move_to_end);
    bind_key_characters(false);
    el_set(editor, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
    el_set(editor, EL_BIND, "^U", "vi-kill-line-prev", nullptr);
    el_set(editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
}

// ~/.editrc chose the vi keymaps ("bind -v"), which start afresh: the key
// characters are bound there too, in insert and in command mode. An Esc is
// never the start of a sequence (the decoder has taken every sequence whole),
// so it enters command mode at once, and in command mode does nothing: the
// key after it is a command of its own, however soon it comes.
void bind_keys_for_vi() {
    if (!in_vi_keymaps(editor)) return;
    bind_key_characters(true);
    el_set(editor, EL_BIND, "^[", "vi-command-mode", nullptr);
    el_set(editor, EL_BIND, "-a", "^[", "ed-ignore", nullptr);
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
    if (decision.save && file.lines.fd >= 0 && history_file_append(&file, line))
        copy_bounded(last_saved, entry_size, line);
}

} // namespace

bool editor_start() {
    // libedit's drawing is held and judged before it reaches the terminal;
    // its descriptors stay the terminal's, for its settings and its size.
    cookie_io_functions_t functions{nullptr, take_editor_output, nullptr, nullptr};
    editor_output = fopencookie(nullptr, "w", functions);
    if (editor_output != nullptr) setvbuf(editor_output, nullptr, _IONBF, 0);
    if (editor_output != nullptr)
        editor = el_init_fd("sqlcon", stdin, editor_output, stderr, STDIN_FILENO, STDOUT_FILENO,
                            STDERR_FILENO);
    session = history_init();
    if (editor == nullptr || session == nullptr) {
        editor_stop();
        return false;
    }
    HistEvent event;
    history(session, &event, H_SETSIZE, default_history_size);
    el_set(editor, EL_EDITOR, "emacs");
    // A pasted CR LF is one line end only when the terminal turns neither
    // its CR into an LF nor its LF into a CR (libedit's own mode does both);
    // Enter is a CR then, which the editor takes as well.
    el_set(editor, EL_SETTY, "-d", "-icrnl", "-inlcr", nullptr);
    el_set(editor, EL_PROMPT, show_prompt);
    el_set(editor, EL_GETCFN, read_character);
    el_set(editor, EL_HIST, history, session);
    bind_keys();
    output_mode = drawing::pass; // what ~/.editrc prints (a bare "bind" lists the keys)
    el_source(editor, nullptr);  // ~/.editrc, when there is one
    fflush(editor_output);
    output_mode = drawing::hold;
    bind_keys_for_vi();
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
    queued_at = queued_end = 0;
    // The prompt starts in the first column (the caller has ended the line before).
    shown = shown_line{};
    held_length = 0;
    held_overflow = false;
    output_mode = drawing::hold;
    // A stop or resize while no line was edited: the prompt is drawn afresh anyway.
    input_forget_wakes();
    editor_mode_begin();
    int count = 0;
    const wchar_t* line = el_wgets(editor, &count);
    editor_mode_end();
    finish(line != nullptr && count > 0);
    if (interrupt_pending()) return no_line(buffer, false, true);
    if (line == nullptr || count <= 0) return no_line(buffer, true, false);
    size_t characters = static_cast<size_t>(count);
    if (line[characters - 1] == L'\n') --characters; // the Enter
    // Back into the locale's encoding, as typed.
    line_read result{false, false, false, false};
    size_t length = 0; // bytes of the whole line
    size_t kept = 0;   // bytes in the buffer
    mbstate_t state{};
    for (size_t i = 0; i < characters; ++i) {
        char bytes[MB_LEN_MAX];
        size_t n = 1;
        if (line[i] == L'\0') {
            result.had_zero = true;
            bytes[0] = '\0';
        } else {
            n = wcrtomb(bytes, line[i], &state);
        }
        if (n == static_cast<size_t>(-1)) {
            state = mbstate_t{};
            continue;
        }
        length += n;
        if (!result.had_zero && kept + n <= size - 1) {
            memcpy(buffer + kept, bytes, n);
            kept += n;
        }
    }
    result.too_long = length > size - 1;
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
    if (editor_output != nullptr) fclose(editor_output);
    editor = nullptr;
    session = nullptr;
    editor_output = nullptr;
}
