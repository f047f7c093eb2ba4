// The command history: which lines may enter it and how an entry is kept in
// its file. The decisions are pure functions; the file is one entry per line,
// appended as each command is entered, so a run that is killed keeps every
// earlier line.
#pragma once

#include <cstddef>

#include "platform/line_file.h"

constexpr int default_history_size = 1000;

struct history_decision {
    bool remember; // into the session's history, where Up finds it
    bool save;     // into the history file as well
};

// A line that holds a secret: IDENTIFIED or PASSWORD in any letter case, or a
// URL with a password in it ("//user:secret@").
bool history_is_secret(const char* line);

// What becomes of an entered line, given the last line remembered and the last
// line saved (null when there is none). Blank lines and repeats of the last
// one are not kept; secret lines are remembered but never saved.
history_decision decide_history(const char* line, const char* last_remembered,
                                const char* last_saved);

// The history file's path from SQLCON_HISTFILE and HOME (either may be null):
// the variable when set, else HOME/.sqlcon_history. False when there is to be
// no file: the variable is empty or /dev/null, no HOME, or the path does not fit.
bool history_file_path(char* buffer, size_t size, const char* histfile, const char* home);

// The number of entries from SQLCON_HISTSIZE (null: the default). False, with
// the default, when it is not a plain decimal number up to 1,000,000.
bool history_size_from(const char* text, int* size);

// One entry as one line of the file, without its line end: backslashes and
// line ends are escaped. False when it does not fit.
bool history_encode(const char* entry, char* line, size_t size);
// The entry a line of the file holds. False when it does not fit.
bool history_decode(const char* line, size_t length, char* entry, size_t size);

// ---- The file ----
// One entry a line (history_encode), in a file that sessions share
// (platform/line_file.h): each entry appended in one write, every change
// under a lock, the file cut to its size in place.

struct history_file {
    line_file lines;            // the file itself; lines.fd is -1 while there is none
    const char* path = nullptr; // the caller's, for the warnings
};

// Called with each entry the file holds, oldest first.
using history_take = void (*)(const char* entry, void* context);

// Opens the history file at `path`, creating it with mode 0600; keeps its last
// `limit` lines (the older are removed from the file) and hands their entries
// to `take`, leaving out secret and blank ones. Only a regular file is used,
// reached through symbolic links only when they belong to the user or to root.
// False, after one warning on standard error, when there is to be no file;
// a link to /dev/null keeps no file without a warning.
bool history_file_open(history_file* file, const char* path, int limit, history_take take,
                       void* context);

// Appends one entry, then removes the oldest lines once the file holds more
// than its limit. The user's own file is kept at mode 0600. False, after one
// warning, when it could not be written; the file is closed then.
bool history_file_append(history_file* file, const char* entry);

void history_file_close(history_file* file);
