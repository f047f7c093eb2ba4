#include "console/history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "console/output.h"
#include "console/text.h"
#include "platform/file_path.h"
#include "platform/write_all.h"

namespace {

constexpr int largest_history_size = 1000000;
constexpr size_t line_size = 4096;     // longest file line read back; a longer one is skipped
constexpr int most_links = 40;         // followed on the way to the file, as the system does
constexpr size_t chunk_size = 1 << 14; // read and moved at a time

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

// "//user:secret@host": after a "//", a ':' and later an '@' before any '/'
// or white space. "//host:3306/db" and "//user@host:3306" hold no password.
bool contains_url_password(const char* text) {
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

bool same(const char* line, const char* other) {
    return other != nullptr && strcmp(line, other) == 0;
}

#ifndef _WIN32
// The history file is kept on POSIX only.

// ---- The file ----

// One warning about the file: "sqlcon: cannot <doing> the history file <path>: <error>".
void warn(const history_file* file, const char* doing, int error_number) {
    char what[file_path_size + 64];
    snprintf(what, sizeof what, "cannot %s the history file %s", doing, file->path);
    output_warning(what, error_number);
}

// "sqlcon: cannot use the history file <path>: <why>".
void refuse(const history_file* file, const char* why) {
    char what[file_path_size + 128];
    snprintf(what, sizeof what, "cannot use the history file %s: %s", file->path, why);
    output_message(what);
}

enum class found { regular, missing, null_device, other_kind, foreign_link, failed };

// /dev/null itself, as a link to it is the common way to keep no history.
bool is_null_device(const struct stat& status) {
    struct stat null_status {};
    return S_ISCHR(status.st_mode) && stat("/dev/null", &null_status) == 0 &&
           S_ISCHR(null_status.st_mode) && status.st_rdev == null_status.st_rdev;
}

// Follows `path` to what it names, through symbolic links of this user or of
// root only: a link someone else planted in a shared folder could lead the
// history into a file of theirs. `target` gets the last name reached.
found find_target(const char* path, char* target, size_t size) {
    if (!copy_bounded(target, size, path)) {
        errno = ENAMETOOLONG;
        return found::failed;
    }
    for (int links = 0; links <= most_links; ++links) {
        struct stat status {};
        if (lstat(target, &status) != 0) return errno == ENOENT ? found::missing : found::failed;
        if (S_ISREG(status.st_mode)) return found::regular;
        if (is_null_device(status)) return found::null_device;
        if (!S_ISLNK(status.st_mode)) return found::other_kind;
        if (status.st_uid != geteuid() && status.st_uid != 0) return found::foreign_link;
        char link[file_path_size];
        ssize_t n = readlink(target, link, sizeof link - 1);
        if (n < 0) return found::failed;
        size_t length = static_cast<size_t>(n);
        link[length] = '\0';
        // A relative link names a file in the link's own folder.
        const char* slash = link[0] == '/' ? nullptr : strrchr(target, '/');
        size_t folder = slash == nullptr ? 0 : static_cast<size_t>(slash - target) + 1;
        if (folder + length >= size) {
            errno = ENAMETOOLONG;
            return found::failed;
        }
        memcpy(target + folder, link, length + 1);
    }
    errno = ELOOP;
    return found::failed;
}

// Opens the file that `path` leads to, or creates it; -1, after one warning,
// when there is to be no file (without one for /dev/null).
int open_regular(const history_file* file) {
    char target[file_path_size];
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = -1;
        switch (find_target(file->path, target, sizeof target)) {
        case found::regular:
            // O_NONBLOCK: should a device take the file's place in the
            // meantime, its open does not wait.
            fd = open(target, O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
            break;
        case found::missing:
            fd = open(target, O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
            if (fd < 0 && errno == EEXIST) continue; // another session made it first
            break;
        case found::null_device:
            return -1;
        case found::other_kind:
            refuse(file, "it is not a regular file");
            return -1;
        case found::foreign_link:
            refuse(file, "a symbolic link of another user leads to it");
            return -1;
        case found::failed:
            break;
        }
        if (fd < 0) {
            warn(file, "open", errno);
            return -1;
        }
        struct stat status {};
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(fd);
            refuse(file, "it is not a regular file");
            return -1;
        }
        if (fcntl(fd, F_SETFL, O_APPEND) != 0) {
            warn(file, "open", errno);
            close(fd);
            return -1;
        }
        return fd;
    }
    warn(file, "open", EEXIST);
    return -1;
}

// Hands `each` the file's bytes from `from` on, a chunk at a time with the
// offset of its first byte, until `each` returns false or the file ends.
// False on a read error.
template <typename each_chunk> bool read_chunks(int fd, off_t from, each_chunk each) {
    char chunk[chunk_size];
    for (;;) {
        ssize_t n = pread(fd, chunk, sizeof chunk, from);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0 || !each(chunk, static_cast<size_t>(n), from)) return true;
        from += n;
    }
}

long long change_time(const struct stat& status) {
    return status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
}

// Notes the file's size and time of change after a change of ours, so that
// the next look can tell whether anyone else has written since.
bool note_state(history_file* file) {
    struct stat status {};
    if (fstat(file->fd, &status) != 0) return false;
    file->size = status.st_size;
    file->changed_ns = change_time(status);
    return true;
}

// Counts the file's lines, a last one without its line end included.
bool count_lines(history_file* file) {
    long long lines = 0;
    char last = '\n';
    bool read = read_chunks(file->fd, 0, [&](const char* bytes, size_t n, off_t) {
        for (size_t i = 0; i < n; ++i)
            if (bytes[i] == '\n') ++lines;
        last = bytes[n - 1];
        return true;
    });
    if (!read) return false;
    file->ends_open = last != '\n';
    file->lines = lines + (file->ends_open ? 1 : 0);
    return true;
}

// Under the lock: what the file holds now. Counted again only when someone
// else has written to it since we last looked.
bool look_again(history_file* file) {
    struct stat status {};
    if (fstat(file->fd, &status) != 0) return false;
    if (status.st_size == file->size && change_time(status) == file->changed_ns) return true;
    return count_lines(file);
}

// The mode is set on the open file, never by name: the name may have been
// replaced since. Another user's file keeps the mode its owner gave it.
bool keep_private(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    if (status.st_uid != geteuid() || (status.st_mode & 07777) == 0600) return true;
    return fchmod(fd, 0600) == 0;
}

// Under the lock: keeps the last `limit` lines, moved to the start of the
// same file, which is then cut after them; a last line gets its line end.
bool shorten(history_file* file) {
    if (file->lines <= file->limit) return true;
    long long skip = file->lines - file->limit; // line ends to pass
    off_t keep_from = -1;
    bool read = read_chunks(file->fd, 0, [&](const char* bytes, size_t n, off_t at) {
        for (size_t i = 0; i < n; ++i)
            if (bytes[i] == '\n' && --skip == 0) {
                keep_from = at + static_cast<off_t>(i) + 1;
                return false;
            }
        return true;
    });
    if (!read) return false;
    // A write at an offset would still go to the end while O_APPEND is on.
    if (fcntl(file->fd, F_SETFL, 0) != 0) return false;
    off_t to = 0;
    bool moved = true;
    if (keep_from >= 0) {
        read = read_chunks(file->fd, keep_from, [&](const char* bytes, size_t n, off_t) {
            // Each chunk goes below the offset it came from: nothing is
            // overwritten before it has been read.
            moved = write_all_at(file->fd, bytes, n, to);
            to += static_cast<off_t>(n);
            return moved;
        });
        moved = read && moved;
        if (moved && to > 0 && file->ends_open) {
            moved = write_all_at(file->fd, "\n", 1, to);
            ++to;
        }
    }
    moved = moved && ftruncate(file->fd, to) == 0;
    int error_number = errno;
    bool appending = fcntl(file->fd, F_SETFL, O_APPEND) == 0;
    if (!moved) errno = error_number;
    file->lines = keep_from >= 0 ? file->limit : 0;
    file->ends_open = false;
    return moved && appending;
}

// Runs `steps` under the file's lock. A step that fails names what it was
// doing: one warning, and the file is closed.
template <typename locked_steps> bool under_lock(history_file* file, locked_steps steps) {
    while (flock(file->fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        warn(file, "lock", errno);
        history_file_close(file);
        return false;
    }
    const char* failed = steps();
    if (failed != nullptr) warn(file, failed, errno);
    flock(file->fd, LOCK_UN);
    if (failed != nullptr) history_file_close(file);
    return failed == nullptr;
}

// Hands `take` the entries of the file's lines: not the blank or secret ones,
// nor a line too long to read back.
bool read_entries(const history_file* file, history_take take, void* context) {
    char line[line_size];
    char entry[line_size];
    size_t used = 0;
    bool overlong = false;
    auto hand_over = [&] {
        if (!overlong && history_decode(line, used, entry, sizeof entry) && !is_blank(entry) &&
            !history_is_secret(entry))
            take(entry, context);
        used = 0;
        overlong = false;
    };
    bool read = read_chunks(file->fd, 0, [&](const char* bytes, size_t n, off_t) {
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] == '\n')
                hand_over();
            else if (used + 1 < line_size)
                line[used++] = bytes[i];
            else
                overlong = true;
        }
        return true;
    });
    if (!read) return false;
    if (used > 0 || overlong) hand_over(); // a last line without its line end
    return true;
}
#endif

} // namespace

bool history_is_secret(const char* line) {
    return contains_word(line, "identified") || contains_word(line, "password") ||
           contains_url_password(line);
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

#ifndef _WIN32
bool history_file_open(history_file* file, const char* path, int limit, history_take take,
                       void* context) {
    *file = history_file{};
    file->path = path;
    file->limit = limit;
    file->fd = open_regular(file);
    if (file->fd < 0) return false;
    return under_lock(file, [&]() -> const char* {
        if (!keep_private(file->fd)) return "set the mode of";
        if (!count_lines(file)) return "read";
        if (!shorten(file)) return "shorten";
        if (!read_entries(file, take, context) || !note_state(file)) return "read";
        return nullptr;
    });
}

bool history_file_append(history_file* file, const char* entry) {
    if (file->fd < 0) return false;
    // Room for a line end in front, for a last line that has none, and one behind.
    char line[line_size + 2];
    if (!history_encode(entry, line + 1, line_size)) return true; // too long to keep
    size_t length = strlen(line + 1);
    line[0] = '\n';
    line[1 + length] = '\n';
    return under_lock(file, [&]() -> const char* {
        if (!look_again(file)) return "read";
        if (!keep_private(file->fd)) return "set the mode of";
        // One write: sessions sharing the file interleave whole entries.
        const char* start = file->ends_open ? line : line + 1;
        if (!write_all(file->fd, start, length + (file->ends_open ? 2 : 1))) return "write";
        ++file->lines;
        file->ends_open = false;
        if (!shorten(file) || !note_state(file)) return "shorten";
        return nullptr;
    });
}

void history_file_close(history_file* file) {
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
}
#endif
