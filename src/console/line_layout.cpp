#include "console/line_layout.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

using emit_function = void (*)(const char* bytes, size_t length, void* context);

// Walks the screen as libedit's refresh does, drawing when `emit` is set. A
// filled row is left to the terminal's own wrap, as libedit leaves it, so that
// the terminal rewraps the line on a resize and a combining mark that follows
// still joins the character before it.
struct walker {
    size_t columns;
    emit_function emit;
    void* context;
    screen_place at{0, 0};
    bool wrap_pending = false; // a row was filled: the terminal wraps at the next character

    void send(const char* bytes, size_t length) const {
        if (emit != nullptr) emit(bytes, length, context);
    }

    // The wrap made now: a blank goes over to the next row, and back.
    void wrap_on_screen() {
        if (!wrap_pending) return;
        wrap_pending = false;
        send(" \b", 2);
    }

    // A line end in the line: a row of its own on the screen too.
    void line_end() {
        wrap_on_screen();
        send("\r\n", 2);
        ++at.row;
        at.column = 0;
    }

    void send_character(wchar_t c) const {
        if (emit == nullptr) return;
        char bytes[MB_LEN_MAX];
        mbstate_t state{};
        size_t length = wcrtomb(bytes, c, &state);
        if (length == static_cast<size_t>(-1)) {
            // The locale has no bytes for it: a stand-in of the same width.
            bytes[0] = '?';
            length = 1;
        }
        send(bytes, length);
    }

    // One character of `width` columns (libedit's re_putc): one that does not
    // fit goes to the next row after blanks; a filled row moves on.
    void put(wchar_t c, size_t width) {
        while (at.column > 0 && at.column + width > columns)
            put(L' ', 1);
        if (width > 0) wrap_pending = false; // the terminal wraps before it
        send_character(c);
        at.column += width;
        if (at.column >= columns) {
            ++at.row;
            at.column = 0;
            wrap_pending = true;
        }
    }
};

size_t width_of(wchar_t c) {
    const int width = wcwidth(c);
    return width < 0 ? 0 : static_cast<size_t>(width);
}

bool is_control(wchar_t c) {
    return c >= 0 && c < 0x100 && iswcntrl(static_cast<wint_t>(c)) != 0;
}

// One character of the line as libedit shows it (its re_addc).
void add(walker& w, wchar_t c) {
    if (c == L'\t') {
        do
            w.put(L' ', 1);
        while (w.at.column % 8 != 0);
        return;
    }
    if (c == L'\n') {
        w.line_end();
        return;
    }
    if (is_control(c)) {
        w.put(L'^', 1);
        const wchar_t shown = c == 0x7F ? L'?' : static_cast<wchar_t>(c | 0100);
        w.put(shown, width_of(shown));
        return;
    }
    if (iswprint(static_cast<wint_t>(c))) {
        w.put(c, width_of(c));
        return;
    }
    // "\U+XXXX", or with five digits beyond U+FFFF.
    char text[16];
    const unsigned code = static_cast<unsigned>(c);
    const int n = snprintf(text, sizeof text, code > 0xFFFF ? "\\U+%05X" : "\\U+%04X", code);
    for (int i = 0; i < n; ++i)
        w.put(static_cast<wchar_t>(text[i]), 1);
}

void add_prompt(walker& w, const char* prompt) {
    mbstate_t state{};
    const size_t length = strlen(prompt);
    size_t at = 0;
    while (at < length) {
        wchar_t c;
        size_t taken = mbrtowc(&c, prompt + at, length - at, &state);
        if (taken == static_cast<size_t>(-1) || taken == static_cast<size_t>(-2) || taken == 0) {
            state = mbstate_t{};
            c = static_cast<unsigned char>(prompt[at]);
            taken = 1;
        }
        w.put(c, width_of(c));
        at += taken;
    }
}

// Lays out (and with `emit`, draws) prompt and text; the cursor's place.
line_places walk(const char* prompt, const wchar_t* text, size_t length, size_t cursor,
                 size_t columns, emit_function emit, void* context) {
    walker w{columns == 0 ? 1 : columns, emit, context};
    add_prompt(w, prompt);
    screen_place cursor_place{0, 0};
    bool cursor_found = false;
    for (size_t i = 0; i < length; ++i) {
        if (i == cursor) {
            cursor_place = w.at;
            cursor_found = true;
            // A wide character that goes to the next row takes the cursor along.
            const int width = wcwidth(text[i]);
            if (width > 1 && w.at.column + static_cast<size_t>(width) > w.columns)
                cursor_place = screen_place{w.at.row + 1, 0};
        }
        add(w, text[i]);
    }
    // A line that ends with a filled row: the cursor is on the next row.
    w.wrap_on_screen();
    return line_places{cursor_found ? cursor_place : w.at, w.at};
}

} // namespace

line_places lay_out_line(const char* prompt, const wchar_t* text, size_t length, size_t cursor,
                         size_t columns) {
    return walk(prompt, text, length, cursor, columns, nullptr, nullptr);
}

bool line_needs_own_drawing(const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = text[i];
        if (c == L'\t' || c == L'\n' || is_control(c)) continue;
        if (iswprint(static_cast<wint_t>(c)) && wcwidth(c) != 1) return true;
    }
    return false;
}

void draw_line(const char* prompt, const wchar_t* text, size_t length, size_t columns,
               void (*emit)(const char* bytes, size_t length, void* context), void* context) {
    walk(prompt, text, length, length, columns, emit, context);
}

size_t cursor_moves(screen_place from, screen_place to, char* out) {
    size_t used = 0;
    auto add_move = [&](size_t count, char final_byte) {
        used +=
            static_cast<size_t>(snprintf(out + used, 64 - used, "\x1b[%zu%c", count, final_byte));
    };
    if (to.row < from.row) add_move(from.row - to.row, 'A');
    if (to.row > from.row) add_move(to.row - from.row, 'B');
    out[used++] = '\r';
    if (to.column > 0) add_move(to.column, 'C');
    out[used] = '\0';
    return used;
}
