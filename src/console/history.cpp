#include "console/history.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/output.h"
#include "console/text.h"

namespace {

constexpr int largest_history_size = 1000000;
constexpr size_t line_size = 4096; // longest file line read back; a longer one is skipped

char lower_ascii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `word` (lower case) stands somewhere in `text`, in any letter case.
bool contains_word(const char* text, const char* word) {
    size_t length = strlen(word);
    for (; *text != '\0'; ++text) {
        size_t i = 0;
        while (i < length && lower_ascii(text[i]) == word[i])
            ++i;
        if (i == length) return true;
    }
    return false;
}

bool is_blank(const char* line) {
    for (; *line != '\0'; ++line)
        if (!is_white_space(static_cast<unsigned char>(*line))) return false;
    return true;
}

bool same(const char* line, const char* other) {
    return other != nullptr && strcmp(line, other) == 0;
}

// One warning about the file: "sqlcon: cannot <doing> the history file <path>: <error>".
void warn(const history_file* file, const char* doing, int error_number) {
    char what[line_size + 64];
    snprintf(what, sizeof what, "cannot %s the history file %s", doing, file->path);
    output_warning(what, error_number);
}

bool write_all(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Reads the file from its start line by line; `each` gets every line (without
// its line end) that fits in line_size. False on a read error.
template <typename each_line> bool read_lines(int fd, each_line each) {
    if (lseek(fd, 0, SEEK_SET) < 0) return false;
    char chunk[1 << 14];
    char line[line_size];
    size_t used = 0;
    bool overlong = false;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = chunk[i];
            if (c == '\n') {
                if (!overlong) each(line, used);
                used = 0;
                overlong = false;
            } else if (used + 1 < line_size) {
                line[used++] = c;
            } else {
                overlong = true;
            }
        }
    }
    // A last line without its line end (a run killed while writing) is dropped.
    return true;
}

// Replaces the file by its last `keep` lines, through a new file renamed over
// it, so that a run ended half-way leaves the old file whole.
bool shorten(history_file* file, int count, int keep) {
    char temporary[line_size + 16];
    if (snprintf(temporary, sizeof temporary, "%s.XXXXXX", file->path) >=
        static_cast<int>(sizeof temporary)) {
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = mkstemp(temporary); // created with mode 0600
    if (fd < 0) return false;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    int skip = count - keep;
    bool written = true;
    bool read = read_lines(file->fd, [&](const char* line, size_t length) {
        if (skip > 0) {
            --skip;
            return;
        }
        if (written) written = write_all(fd, line, length) && write_all(fd, "\n", 1);
    });
    if (!read || !written || fchmod(fd, 0600) != 0 || rename(temporary, file->path) != 0) {
        int saved = errno;
        unlink(temporary);
        close(fd);
        errno = saved;
        return false;
    }
    close(file->fd);
    file->fd = fd;
    return fcntl(fd, F_SETFL, O_APPEND) == 0;
}

} // namespace

bool history_is_secret(const char* line) {
    return contains_word(line, "identified") || contains_word(line, "password");
}

history_decision decide_history(const char* line, const char* last_remembered,
                                const char* last_saved) {
    if (is_blank(line) || same(line, last_remembered)) return {false, false};
    if (history_is_secret(line)) return {true, false};
    return {true, !same(line, last_saved)};
}

bool history_file_path(char* buffer, size_t size, const char* histfile, const char* home) {
    if (histfile != nullptr) {
        if (histfile[0] == '\0' || strcmp(histfile, "/dev/null") == 0) return false;
        return copy_bounded(buffer, size, histfile);
    }
    if (home == nullptr || home[0] == '\0') return false;
    int length = snprintf(buffer, size, "%s/.sqlcon_history", home);
    return length >= 0 && static_cast<size_t>(length) < size;
}

bool history_size_from(const char* text, int* size) {
    *size = default_history_size;
    if (text == nullptr) return true;
    if (text[0] == '\0') return false;
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > largest_history_size) return false;
    }
    *size = value;
    return true;
}

bool history_encode(const char* entry, char* line, size_t size) {
    size_t used = 0;
    for (; *entry != '\0'; ++entry) {
        const char* piece = *entry == '\\' ? "\\\\" : *entry == '\n' ? "\\n" : nullptr;
        size_t length = piece != nullptr ? 2 : 1;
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
        if (c == '\\' && i + 1 < length && (line[i + 1] == 'n' || line[i + 1] == '\\'))
            c = line[++i] == 'n' ? '\n' : '\\';
        if (used + 1 >= size) return false;
        entry[used++] = c;
    }
    entry[used] = '\0';
    return true;
}

bool history_file_open(history_file* file, const char* path, int limit, history_take take,
                       void* context) {
    file->path = path;
    file->entries = 0;
    file->fd = open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file->fd < 0) {
        warn(file, "open", errno);
        return false;
    }
    int count = 0;
    bool read = read_lines(file->fd, [&](const char*, size_t) { ++count; });
    if (read && count > limit && !shorten(file, count, limit)) {
        warn(file, "shorten", errno);
        history_file_close(file);
        return false;
    }
    char entry[line_size];
    read = read && read_lines(file->fd, [&](const char* line, size_t length) {
               if (history_decode(line, length, entry, sizeof entry) && !history_is_secret(entry)) {
                   take(entry, context);
                   ++file->entries;
               }
           });
    if (!read) {
        warn(file, "read", errno);
        history_file_close(file);
        return false;
    }
    return true;
}

bool history_file_append(history_file* file, const char* entry) {
    if (file->fd < 0) return false;
    char line[line_size];
    if (!history_encode(entry, line, sizeof line - 1)) return true; // too long to keep
    size_t length = strlen(line);
    line[length++] = '\n';
    // The mode is set on the open file, never by name: the name may have
    // been replaced since.
    if (fchmod(file->fd, 0600) != 0 || !write_all(file->fd, line, length)) {
        warn(file, "write", errno);
        history_file_close(file);
        return false;
    }
    ++file->entries;
    return true;
}

void history_file_close(history_file* file) {
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
}
