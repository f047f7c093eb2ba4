// A file of lines that sessions share (the history file, on POSIX): each line
// is appended in one write, and every change is made under an exclusive flock
// on the same file, never on a copy renamed over it, so the other sessions'
// lines stay and a symbolic link stays one. The file keeps its last `limit`
// lines, cut in place. What the lines mean is the caller's (console/history.h).
#pragma once

#include <cstddef>

// The longest line read back; a longer one is skipped.
constexpr size_t line_file_longest = 4095;

struct line_file {
    int fd = -1;                // open for appending, or -1: no file
    int limit = 0;              // the most lines it keeps
    long long lines = 0;        // lines it held when last looked at
    bool ends_open = false;     // its last line had no line end then
    long long size = -1;        // its size and time of last modification then: when
    long long modified_ns = -1; // both still hold, no one else has written since
};

// Why there is no file, or what failed; the file is closed after a failure.
enum class line_file_problem {
    none,
    null_device,  // the path leads to /dev/null: no file, and nothing to tell
    not_regular,  // a device, a FIFO, a folder
    foreign_link, // a symbolic link of another user than this one or root leads to it
    open,         // the failing step's errno is in error_number
    lock,
    read,
    write,
    set_mode,
    shorten,
};

struct line_file_outcome {
    line_file_problem problem;
    int error_number;
};

// Called with each line of the file, oldest first, without its line end.
using line_file_take = void (*)(const char* line, size_t length, void* context);

// Opens the file that `path` leads to, creating it with mode 0600. Only a
// regular file is used, reached through symbolic links only when they belong
// to this user or to root. Under the lock: the user's own file is made 0600
// (on the open file), the file is cut to its last `limit` lines (a last line
// gets its line end), and its lines are handed to `take`.
line_file_outcome line_file_open(line_file* file, const char* path, int limit, line_file_take take,
                                 void* context);

// Appends one line (without its line end) in one write, ending first a last
// line someone left without one, then cuts the file to its limit. The user's
// own file is kept at mode 0600.
line_file_outcome line_file_append(line_file* file, const char* line, size_t length);

void line_file_close(line_file* file);
