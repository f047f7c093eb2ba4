#include "platform/line_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_path.h"
#include "platform/write_all.h"

namespace {

constexpr int most_links = 40;         // followed on the way to the file, as the system does
constexpr size_t chunk_size = 1 << 14; // read and moved at a time

line_file_outcome fine() {
    return line_file_outcome{line_file_problem::none, 0};
}

line_file_outcome failed(line_file_problem problem) {
    return line_file_outcome{problem, errno};
}

// ---- Finding the file ----

enum class found { regular, missing, null_device, other_kind, foreign_link, failed };

// /dev/null itself, as a link to it is the common way to keep no history.
bool is_null_device(const struct stat& status) {
    struct stat null_status {};
    return S_ISCHR(status.st_mode) && stat("/dev/null", &null_status) == 0 &&
           S_ISCHR(null_status.st_mode) && status.st_rdev == null_status.st_rdev;
}

// Follows `path` to what it names, through symbolic links of this user or of
// root only: a link someone else planted in a shared folder could lead the
// file into one of theirs. `target` gets the last name reached.
found find_target(const char* path, char* target, size_t size) {
    const size_t path_length = strnlen(path, size);
    if (path_length == size) {
        errno = ENAMETOOLONG;
        return found::failed;
    }
    memcpy(target, path, path_length + 1);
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

// What is found at `path` and opened there, or why nothing is; *fd is the
// descriptor when `problem` is none.
line_file_outcome open_target(const char* path, int* fd) {
    char target[file_path_size];
    switch (find_target(path, target, sizeof target)) {
    case found::regular:
        // O_NONBLOCK: should a device take the file's place in the meantime,
        // its open does not wait.
        *fd = open(target, O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
        break;
    case found::missing:
        *fd = open(target, O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0600);
        break;
    case found::null_device:
        return line_file_outcome{line_file_problem::null_device, 0};
    case found::other_kind:
        return line_file_outcome{line_file_problem::not_regular, 0};
    case found::foreign_link:
        return line_file_outcome{line_file_problem::foreign_link, 0};
    case found::failed:
        break;
    }
    return *fd >= 0 ? fine() : failed(line_file_problem::open);
}

// Opens the file that `path` leads to, or creates it, into *fd. One way out:
// the descriptor is handed on only when it is a regular file set to append.
line_file_outcome open_regular(const char* path, int* fd) {
    int opened = -1;
    line_file_outcome outcome = open_target(path, &opened);
    // Another session made it between the look and the open: look again.
    if (outcome.problem == line_file_problem::open && outcome.error_number == EEXIST)
        outcome = open_target(path, &opened);
    struct stat status {};
    if (outcome.problem == line_file_problem::none &&
        (fstat(opened, &status) != 0 || !S_ISREG(status.st_mode)))
        outcome = line_file_outcome{line_file_problem::not_regular, 0};
    if (outcome.problem == line_file_problem::none && fcntl(opened, F_SETFL, O_APPEND) != 0)
        outcome = failed(line_file_problem::open);
    if (outcome.problem == line_file_problem::none)
        *fd = opened;
    else if (opened >= 0)
        close(opened);
    return outcome;
}

// ---- Reading and rewriting, under the lock ----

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

long long modification_time_ns(const struct stat& status) {
    return status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
}

// Notes the file's size and time of modification after a change of ours, so
// that the next look can tell whether anyone else has written since.
bool note_state(line_file* file) {
    struct stat status {};
    if (fstat(file->fd, &status) != 0) return false;
    file->size = status.st_size;
    file->modified_ns = modification_time_ns(status);
    return true;
}

// Counts the file's lines, a last one without its line end included.
bool count_lines(line_file* file) {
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

// What the file holds now. Counted again only when someone else has written
// to it since we last looked.
bool look_again(line_file* file) {
    struct stat status {};
    if (fstat(file->fd, &status) != 0) return false;
    if (status.st_size == file->size && modification_time_ns(status) == file->modified_ns)
        return true;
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

// Keeps the last `limit` lines, moved to the start of the same file, which is
// then cut after them; a last line gets its line end.
bool shorten(line_file* file) {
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
            moved = write_all(file->fd, bytes, n, to);
            to += static_cast<off_t>(n);
            return moved;
        });
        moved = read && moved;
        if (moved && to > 0 && file->ends_open) {
            moved = write_all(file->fd, "\n", 1, to);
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

// Runs `steps` under the file's lock; a step that fails names the problem
// (errno tells the rest), and the file is closed.
template <typename locked_steps> line_file_outcome under_lock(line_file* file, locked_steps steps) {
    line_file_outcome outcome = fine();
    for (;;) {
        if (flock(file->fd, LOCK_EX) == 0) {
            const line_file_problem problem = steps();
            if (problem != line_file_problem::none) outcome = failed(problem);
            flock(file->fd, LOCK_UN);
            break;
        }
        if (errno != EINTR) {
            outcome = failed(line_file_problem::lock);
            break;
        }
    }
    if (outcome.problem != line_file_problem::none) line_file_close(file);
    return outcome;
}

// Hands `take` the file's lines, but not one too long to read back.
bool read_lines(const line_file* file, line_file_take take, void* context) {
    char line[line_file_longest + 1];
    size_t used = 0;
    bool overlong = false;
    auto hand_over = [&] {
        if (!overlong) take(line, used, context);
        used = 0;
        overlong = false;
    };
    bool read = read_chunks(file->fd, 0, [&](const char* bytes, size_t n, off_t) {
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] == '\n')
                hand_over();
            else if (used < line_file_longest)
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

} // namespace

line_file_outcome line_file_open(line_file* file, const char* path, int limit, line_file_take take,
                                 void* context) {
    *file = line_file{};
    file->limit = limit;
    const line_file_outcome opened = open_regular(path, &file->fd);
    if (opened.problem != line_file_problem::none) return opened;
    return under_lock(file, [&] {
        if (!keep_private(file->fd)) return line_file_problem::set_mode;
        if (!count_lines(file)) return line_file_problem::read;
        if (!shorten(file)) return line_file_problem::shorten;
        if (!read_lines(file, take, context) || !note_state(file)) return line_file_problem::read;
        return line_file_problem::none;
    });
}

line_file_outcome line_file_append(line_file* file, const char* line, size_t length) {
    if (file->fd < 0) return line_file_outcome{line_file_problem::open, EBADF};
    // Room for a line end in front, for a last line that has none, and one behind.
    char text[line_file_longest + 2];
    if (length > line_file_longest) return fine(); // too long to be read back: not kept
    text[0] = '\n';
    memcpy(text + 1, line, length);
    text[1 + length] = '\n';
    return under_lock(file, [&] {
        if (!look_again(file)) return line_file_problem::read;
        if (!keep_private(file->fd)) return line_file_problem::set_mode;
        // One write: sessions sharing the file interleave whole lines.
        const char* start = file->ends_open ? text : text + 1;
        if (!write_all(file->fd, start, length + (file->ends_open ? 2 : 1)))
            return line_file_problem::write;
        ++file->lines;
        file->ends_open = false;
        if (!shorten(file) || !note_state(file)) return line_file_problem::shorten;
        return line_file_problem::none;
    });
}

void line_file_close(line_file* file) {
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
}
