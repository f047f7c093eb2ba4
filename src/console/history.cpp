/*
 * Decides which entered lines are remembered and which are saved, and keeps the saved ones in a
 * file, one escaped line each. On opening, each line read comes to take_line, which decodes and
 * filters it before the caller's callback sees it; appending runs the other way, through
 * history_encode. Appending does not look for secrets or repeats, so decide_history has to be
 * asked first. Problems with the file end in tell_problem, which words the warning.
 */
#include "console/history.h"

#include <cstdio>
#include <cstring>

#include "console/output.h"
#include "console/text.h"
#include "platform/file_path.h"

namespace {

constexpr int largest_history_size = 1000000;

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `word` (lower case) stands somewhere in `text`, in any letter case.
bool contains_word(const char* text, const char* word) {
    size_t length = strlen(word);
    for (; *text != '\0'; ++text) {
        size_t i = 0;
        // Only the text is folded, so `word` must be given in lower case. The text's closing zero
        // matches no letter of the word, which stops the loop at the end of the text.
        while (i < length && lower_ascii(text[i]) == word[i])
            ++i;
        if (i == length) return true;
    }
    return false;
}

// "//user:secret@host": after a "//", a ':' and later an '@' before any '/'
// or white space. "//host:3306/db" and "//user@host:3306" hold no password.
bool contains_url_password(const char* text) {
    // A "//" without a password does not end the search: in "//h/b //u:p@x" the first stops at the
    // '/', the second is found.
    for (const char* start = strstr(text, "//"); start != nullptr;
         start = strstr(start + 1, "//")) {
        bool colon = false;
        for (const char* p = start + 2; *p != '\0' && *p != '/'; ++p) {
            if (is_white_space(static_cast<unsigned char>(*p))) break;
            if (*p == ':') colon = true;
            if (*p == '@' && colon) return true;
        }
    }
    return false;
}

bool is_blank(const char* line) {
    for (; *line != '\0'; ++line)
        if (!is_white_space(static_cast<unsigned char>(*line))) return false;
    return true;
}

// A null `other` means there is no earlier line, so nothing repeats it.
bool same(const char* line, const char* other) {
    return other != nullptr && strcmp(line, other) == 0;
}

} // namespace

bool history_is_secret(const char* line) {
    return contains_word(line, "identified") || contains_word(line, "password") ||
           contains_url_password(line);
}

history_decision decide_history(const char* line, const char* last_remembered,
                                const char* last_saved) {
    if (is_blank(line) || same(line, last_remembered)) return {false, false};
    if (history_is_secret(line)) return {true, false};
    // The last saved line can be older than the last remembered one: after A, a secret line and A
    // again, A is remembered anew but not written twice.
    return {true, !same(line, last_saved)};
}

bool history_file_path(char* buffer, size_t size, const char* histfile, const char* home) {
    if (histfile != nullptr) {
        if (histfile[0] == '\0' || strcmp(histfile, "/dev/null") == 0) return false;
        return copy_bounded(buffer, size, histfile);
    }
    if (home == nullptr || home[0] == '\0') return false;
    int length = snprintf(buffer, size, "%s/.sqlcon_history", home);
    // snprintf returns the length the whole path needs without its zero, so a length equal to
    // `size` already means it was cut.
    return length >= 0 && static_cast<size_t>(length) < size;
}

bool history_size_from(const char* text, int* size) {
    *size = default_history_size;
    if (text == nullptr) return true;
    // The loop below would take an empty text as 0. A written "0" is accepted and gives 0.
    if (text[0] == '\0') return false;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so `value` is at most 1000000 before the next step and 10000009
        // after it, which fits an int.
        if (value > largest_history_size) return false;
    }
    *size = value;
    return true;
}

bool history_encode(const char* entry, char* line, size_t size) {
    size_t used = 0;
    for (; *entry != '\0'; ++entry) {
        // The backslash is escaped too, so that a typed backslash followed by an n does not come
        // back as a line end.
        const char* piece = *entry == '\\' ? "\\\\" : *entry == '\n' ? "\\n" : nullptr;
        size_t length = piece != nullptr ? 2 : 1;
        // Equality fails as well, to leave a byte for the zero: 'a', a line end and 'b' encode to
        // 4 bytes and need a size of 5. On failure `line` has no closing zero.
        if (used + length >= size) return false;
        if (piece != nullptr)
            memcpy(line + used, piece, 2);
        else
            line[used] = *entry;
        used += length;
    }
    line[used] = '\0';
    return true;
}

bool history_decode(const char* line, size_t length, char* entry, size_t size) {
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        char c = line[i];
        // A backslash before another character, or at the very end, is kept as it stands.
        if (c == '\\' && i + 1 < length && (line[i + 1] == 'n' || line[i + 1] == '\\'))
            c = line[++i] == 'n' ? '\n' : '\\';
        if (used + 1 >= size) return false;
        entry[used++] = c;
    }
    entry[used] = '\0';
    return true;
}

#ifndef _WIN32
// The history file is kept on POSIX only.

namespace {

// One warning about the file, for what went wrong: "sqlcon: cannot <doing>
// the history file <path>: <error>", or "sqlcon: cannot use the history file
// <path>: <why>" when it is no file to use.
void tell_problem(const history_file* file, line_file_outcome outcome) {
    // Each case that goes on to the message sets exactly one of these two; a new case must do the
    // same, as the text below is chosen by `why`.
    const char* doing = nullptr;
    const char* why = nullptr;
    switch (outcome.problem) {
    case line_file_problem::none:
    case line_file_problem::null_device:
        return;
    case line_file_problem::not_regular:
        why = "it is not a regular file";
        break;
    case line_file_problem::foreign_link:
        why = "a symbolic link of another user leads to it";
        break;
    case line_file_problem::open:
        doing = "open";
        break;
    case line_file_problem::lock:
        doing = "lock";
        break;
    case line_file_problem::read:
        doing = "read";
        break;
    case line_file_problem::write:
        doing = "write";
        break;
    case line_file_problem::set_mode:
        doing = "set the mode of";
        break;
    case line_file_problem::shorten:
        doing = "shorten";
        break;
    }
    char what[file_path_size + 128];
    if (why != nullptr) {
        snprintf(what, sizeof what, "cannot use the history file %s: %s", file->path, why);
        output_message(what);
    } else {
        snprintf(what, sizeof what, "cannot %s the history file %s", doing, file->path);
        output_warning(what, outcome.error_number);
    }
}

// Carries the caller's callback and its context through the single context pointer that take_line
// receives.
struct entry_taker {
    history_take take;
    void* context;
};

// A line of the file as the entry it holds: not a blank or secret one.
void take_line(const char* line, size_t length, void* context) {
    const entry_taker& taker = *static_cast<const entry_taker*>(context);
    // Decoding never lengthens a line, so this holds the entry of a line of up to
    // line_file_longest bytes.
    char entry[line_file_longest + 1];
    // The order matters: a failed decode leaves no closing zero, and the blank and secret tests
    // must see the decoded text.
    if (history_decode(line, length, entry, sizeof entry) && !is_blank(entry) &&
        !history_is_secret(entry))
        taker.take(entry, taker.context);
}

} // namespace

bool history_file_open(history_file* file, const char* path, int limit, history_take take,
                       void* context) {
    // Only the pointer is kept, so the path must outlive `file`. It is set before the opening
    // because tell_problem prints it.
    file->path = path;
    entry_taker taker{take, context};
    const line_file_outcome outcome = line_file_open(&file->lines, path, limit, take_line, &taker);
    tell_problem(file, outcome);
    return outcome.problem == line_file_problem::none;
}

bool history_file_append(history_file* file, const char* entry) {
    // Without an open file this fails silently.
    if (file->lines.fd < 0) return false;
    char line[line_file_longest + 1];
    if (!history_encode(entry, line, sizeof line)) return true; // too long to keep
    const line_file_outcome outcome = line_file_append(&file->lines, line, strlen(line));
    tell_problem(file, outcome);
    return outcome.problem == line_file_problem::none;
}

void history_file_close(history_file* file) {
    line_file_close(&file->lines);
}
#endif
