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

#include "console/history.h"
#include "console/terminal_input.h"
#include "console/output.h"
#include "console/text.h"
#include "platform/file_path.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr size_t entry_size = 1024; // the longest command, 1023 bytes

EditLine* editor = nullptr;   // null: no editor, lines are read plainly
History* session = nullptr;   // the session's history, where Up finds lines
const char* prompt_text = ""; // what the editor shows before the line
bool mode_recorded = false;   // the editor's mode of this read is recorded

int history_limit = default_history_size;
char history_path[file_path_size];
history_file file;
char last_remembered[entry_size]; // "" while there is none
char last_saved[entry_size];

char* show_prompt(EditLine*) {
    return const_cast<char*>(prompt_text);
}

// ---- Keys into the editor ----
// Every key comes from the terminal's one reader. A key the editor knows under
// some sequence is passed on as one canonical sequence that sqlcon binds in
// the Emacs and the vi keymaps; a sequence without a binding is dropped
// whole. Characters are decoded in the locale's encoding.

wchar_t queued[16];            // characters passed to the editor one by one
size_t queued_at = 0;          // the next of them
size_t queued_end = 0;         // one past the last
wchar_t* paste_text = nullptr; // the paste that sqlcon-paste inserts
size_t paste_length = 0;       // its characters
size_t paste_room = 0;         // characters allocated

// The canonical sequences, bound in bind_sequences.
constexpr wchar_t key_up[] = L"\x1b[A";
constexpr wchar_t key_down[] = L"\x1b[B";
constexpr wchar_t key_right[] = L"\x1b[C";
constexpr wchar_t key_left[] = L"\x1b[D";
constexpr wchar_t key_word_right[] = L"\x1b[1;5C";
constexpr wchar_t key_word_left[] = L"\x1b[1;5D";
constexpr wchar_t key_home[] = L"\x1b[H";
constexpr wchar_t key_end[] = L"\x1b[F";
constexpr wchar_t key_delete[] = L"\x1b[3~";
constexpr wchar_t key_delete_word[] = L"\x1b[3;5~";
constexpr wchar_t key_paste[] = L"\x1b[200~";

void queue(const wchar_t* keys) {
    queued_at = 0;
    queued_end = 0;
    for (; *keys != L'\0' && queued_end < sizeof queued / sizeof queued[0]; ++keys)
        queued[queued_end++] = *keys;
}

// The canonical sequence of a decoded key, null for a key with no binding.
const wchar_t* binding_of(const key_event& key) {
    const bool by_word = (key.modifiers & (key_ctrl | key_alt | key_meta)) != 0;
    switch (key.key) {
    case named_key::up:
        return key_up;
    case named_key::down:
        return key_down;
    case named_key::right:
        return by_word ? key_word_right : key_right;
    case named_key::left:
        return by_word ? key_word_left : key_left;
    case named_key::home:
        return key_home;
    case named_key::end:
        return key_end;
    case named_key::delete_key:
        return by_word ? key_delete_word : key_delete;
    default:
        return nullptr;
    }
}

// The character of a key's bytes in the locale's encoding; false when they
// are none yet (a character of a multi-byte locale other than UTF-8 may come
// a byte per key) or none at all (the editor could not show it).
bool decode_character(const unsigned char* bytes, size_t length, wchar_t* character) {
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

// The screen row, counted from the prompt's, that the prompt and the line up
// to `end` reach at `columns` columns, as the editor lays them out.
size_t rows_up_to(const LineInfoW* line, const wchar_t* end, unsigned columns) {
    size_t row = 0;
    size_t column = 0;
    auto step = [&](wchar_t c) {
        if (c == L'\n') {
            ++row;
            column = 0;
            return;
        }
        int width = wcwidth(c);
        size_t cells = width < 0 ? 2 : static_cast<size_t>(width); // shown as ^X
        if (column + cells > columns) {
            ++row;
            column = 0;
        }
        column += cells;
    };
    for (const char* p = prompt_text; *p != '\0'; ++p)
        step(static_cast<unsigned char>(*p));
    for (const wchar_t* p = line->buffer; p < end; ++p)
        step(*p);
    if (column == columns) ++row; // the cursor has gone on to the next row
    return row;
}

void write_moves(const char* moves, int length) {
    if (length <= 0) return;
    output_bytes(moves, static_cast<size_t>(length));
    output_flush();
}

// A new window size, applied to the line at once. The terminal has wrapped
// the prompt and the line anew at the new width (as xterm-compatible
// terminals do): the cursor goes back to the prompt's start, counted at that
// width, the rows below are cleared, and the editor draws it all again.
void redraw_for_new_size(EditLine* el) {
    const unsigned columns = terminal_columns();
    const LineInfoW* line = el_wline(el);
    if (columns > 0 && line != nullptr) {
        const size_t row = rows_up_to(line, line->cursor, columns);
        char moves[32];
        write_moves(moves, row > 0 ? snprintf(moves, sizeof moves, "\r\x1b[%zuA\x1b[J", row)
                                   : snprintf(moves, sizeof moves, "\r\x1b[J"));
    }
    el_resize(el);
    el_set(el, EL_REFRESH);
}

// Before a Ctrl+C ends the line: the cursor goes to the row below which the
// screen goes on, the last of the whole command.
void move_below_the_line(EditLine* el) {
    const unsigned columns = terminal_columns();
    const LineInfoW* line = el_wline(el);
    if (columns == 0 || line == nullptr) return;
    const size_t below =
        rows_up_to(line, line->lastchar, columns) - rows_up_to(line, line->cursor, columns);
    if (below == 0) return;
    char moves[32];
    write_moves(moves, snprintf(moves, sizeof moves, "\x1b[%zuB", below));
}

// The editor's one source of characters.
int read_character(EditLine* el, wchar_t* character) {
    if (!mode_recorded) {
        // libedit has put its mode in force before its first read.
        editor_mode_applied();
        mode_recorded = true;
    }
    for (;;) {
        if (queued_at < queued_end) {
            *character = queued[queued_at++];
            return 1;
        }
        if (interrupt_pending()) {
            // The screen goes on below the whole command.
            move_below_the_line(el);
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
            el_set(el, EL_REFRESH);
            continue;
        case input_kind::resized:
            redraw_for_new_size(el);
            continue;
        case input_kind::paste:
            keep_paste(event.bytes, event.length);
            queue(key_paste);
            continue;
        case input_kind::key:
            break;
        }
        if (event.key.kind == key_kind::sequence) {
            if (const wchar_t* keys = binding_of(event.key)) queue(keys);
            continue;
        }
        if (decode_character(event.bytes, event.length, character)) return 1;
    }
}

// Bound to the canonical paste sequence: the paste's text becomes part of the
// line, its line ends kept, so that it runs as one command only when Enter is
// pressed. Line ends at the very end are dropped.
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

void bind(const char* keys, const char* function, bool alternate = false) {
    if (alternate)
        el_set(editor, EL_BIND, "-a", keys, function, nullptr);
    else
        el_set(editor, EL_BIND, keys, function, nullptr);
}

// The canonical sequences into the keymap in force (and with `alternate`
// into the vi command map too).
void bind_sequences(bool alternate) {
    static const char* const bindings[][2] = {
        {"\\e[A", "ed-prev-history"},      {"\\e[B", "ed-next-history"},
        {"\\e[C", "ed-next-char"},         {"\\e[D", "ed-prev-char"},
        {"\\e[1;5C", "em-next-word"},      {"\\e[1;5D", "ed-prev-word"},
        {"\\e[H", "ed-move-to-beg"},       {"\\e[F", "sqlcon-end"},
        {"\\e[3~", "ed-delete-next-char"}, {"\\e[3;5~", "em-delete-next-word"},
        {"\\e[200~", "sqlcon-paste"},
    };
    for (const auto& binding : bindings) {
        bind(binding[0], binding[1]);
        if (alternate) bind(binding[0], binding[1], true);
    }
}

// Keys libedit's Emacs map leaves out or binds otherwise than a user of a
// console expects; ~/.editrc, read afterwards, may change them again.
void bind_keys() {
    el_set(editor, EL_ADDFN, "sqlcon-paste", "insert bracketed pasted text", insert_paste);
    el_set(editor, EL_ADDFN, "sqlcon-end", "move to the end of the line", move_to_end);
    bind_sequences(false);
    bind("^W", "ed-delete-prev-word");
    bind("^U", "vi-kill-line-prev");
    bind("^R", "em-inc-search-prev");
}

// ~/.editrc chose the vi keymaps ("bind -v"), which start afresh: the
// canonical sequences are bound there too, in insert and in command mode.
void bind_keys_for_vi() {
    const char* mode = nullptr;
    if (el_get(editor, EL_EDITOR, &mode) != 0 || mode == nullptr || strcmp(mode, "vi") != 0) return;
    bind_sequences(true);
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
    // A stop or resize while no line was edited: the prompt is drawn afresh anyway.
    input_forget_wakes();
    editor_mode_begin();
    int count = 0;
    const wchar_t* line = el_wgets(editor, &count);
    editor_mode_end();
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
    editor = nullptr;
    session = nullptr;
}
