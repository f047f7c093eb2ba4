/*
 * Opens option files on POSIX once the whole way to them is judged. walk_to takes a path part by
 * part with lstat, follows links itself and has judge_folder look at a folder before anything in
 * it is entered. The physical path and file details it leaves in a `walk` are what
 * open_option_source and list_option_folder go on with; an opened file is compared with those
 * details before its descriptor is handed out. The functions at the end turn include lines and
 * environment variables into paths and do not look at the files.
 */
#include "platform/option_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

/* === Who may change what === */

// Symbolic links followed on the way to one file, at most (as the kernel).
constexpr int most_links = 40;

// The effective user counts, not the real one, as file access goes by the effective user.
bool owner_trusted(uid_t owner) {
    return owner == 0 || owner == geteuid();
}

// Either bit is enough: mode 0664 has the group's 020 and gives true, 0644 has neither.
bool others_may_write(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// "nobody (uid 65534)", or the number alone when the name is not known.
void describe_owner(uid_t owner, char* text, size_t size) {
    // The entry lies in storage that the next getpwuid may overwrite, so its name is copied out at
    // once.
    const passwd* entry = getpwuid(owner);
    if (entry != nullptr && entry->pw_name != nullptr)
        snprintf(text, size, "%s (uid %u)", entry->pw_name, static_cast<unsigned int>(owner));
    else
        snprintf(text, size, "uid %u", static_cast<unsigned int>(owner));
}

// A null `what` means the file itself; otherwise `what` and `path` name a folder, link or entry on
// the way. The verdict is returned so that a caller can pass it straight on.
file_verdict foreign(file_judgement* judgement, const char* what, const char* path, uid_t owner) {
    char name[96];
    describe_owner(owner, name, sizeof name);
    if (what == nullptr)
        snprintf(judgement->message, sizeof judgement->message,
                 "it belongs to %s, not to you or root: give it to yourself or to root "
                 "(chown), or remove it",
                 name);
    else
        snprintf(judgement->message, sizeof judgement->message,
                 "%s %s on the way to it belongs to %s, not to you or root: give it to yourself "
                 "or to root (chown)",
                 what, path, name);
    return file_verdict::untrusted;
}

file_verdict writable(file_judgement* judgement, const char* folder, const struct stat& info) {
    // Drops the bits for the kind of file: st_mode 0100664 is shown as 0664, the form chmod takes.
    const unsigned int mode = static_cast<unsigned int>(info.st_mode & 07777);
    if (folder == nullptr)
        snprintf(judgement->message, sizeof judgement->message,
                 "group or others may change it (mode %04o): run chmod go-w on it", mode);
    else
        snprintf(judgement->message, sizeof judgement->message,
                 "group or others may change the folder %s on the way to it (mode %04o): run "
                 "chmod go-w %s",
                 folder, mode, folder);
    return file_verdict::untrusted;
}

// The error comes as an argument because the calls in here may change errno. A name that is not
// there and a part that is no folder both count as missing, any other error as unreadable.
file_verdict failed(file_judgement* judgement, const char* what, int error) {
    snprintf(judgement->message, sizeof judgement->message, "%s: %s", what, strerror(error));
    return error == ENOENT || error == ENOTDIR ? file_verdict::missing : file_verdict::unreadable;
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// A folder judged as one that holds `entry` (whose details are `entry_info`):
// it belongs to the user or root, and group and others may not write to it,
// unless it is sticky (as /tmp) and the entry is the user's or root's.
file_verdict judge_folder(const char* folder, const struct stat& info, const char* entry,
                          const struct stat* entry_info, file_judgement* judgement) {
    // The owner is judged first, since an owner can change the mode at any time, whatever it is
    // now.
    if (!owner_trusted(info.st_uid)) return foreign(judgement, "the folder", folder, info.st_uid);
    if (!others_may_write(info)) return file_verdict::trusted;
    // In a sticky folder others may add entries but not replace one that belongs to the user or
    // root, so the entry's owner decides. Without an entry there is no owner to ask, and a folder
    // others may write to is refused.
    if ((info.st_mode & S_ISVTX) == 0 || entry_info == nullptr)
        return writable(judgement, folder, info);
    if (!owner_trusted(entry_info->st_uid))
        return foreign(judgement, S_ISLNK(entry_info->st_mode) ? "the link" : "the entry", entry,
                       entry_info->st_uid);
    return file_verdict::trusted;
}

/* === The way to a file === */

struct walk {
    // Holds no link, "." or ".." part and no slash at its end, so cutting at the last slash gives
    // the real parent.
    char done[file_path_size];    // the physical path walked so far ("" for /)
    char pending[file_path_size]; // what is left to walk
    // Has to be renewed whenever `done` changes, because the next part is judged against it.
    struct stat here;             // what `done` is
};

// `done` without its last part.
void go_up(walk* state) {
    // "/etc/mysql" becomes "/etc" and "/etc" becomes ""; at the root there is no slash and nothing
    // changes, just as ".." in / stays there.
    char* slash = strrchr(state->done, '/');
    if (slash != nullptr) *slash = '\0';
}

bool stat_done(walk* state) {
    return lstat(state->done[0] == '\0' ? "/" : state->done, &state->here) == 0;
}

// Puts a link's target in front of what is left to walk.
bool follow_link(walk* state, const char* link, const char* rest) {
    char target[file_path_size];
    // readlink writes no terminator, so one byte is kept for it. A target cut off at that size
    // does not get through: with the slash added it no longer fits into `joined`.
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < 0) return false;
    target[length] = '\0';
    // Built apart because `rest` points into `pending`, which is overwritten below. Target
    // "../conf" and rest "/my.cnf" give "../conf//my.cnf"; the walk skips the doubled slash.
    char joined[file_path_size];
    if (snprintf(joined, sizeof joined, "%s/%s", target, rest) >= static_cast<int>(sizeof joined)) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(state->pending, joined, strlen(joined) + 1);
    // A full target starts again from the root; a relative one goes on from `done`, the folder
    // that holds the link.
    if (target[0] == '/') state->done[0] = '\0';
    return true;
}

// Walks the absolute `path` part by part, following links, judging every
// folder and link on the way; `state->done` is then the file's physical path
// and `state->here` the file itself.
file_verdict walk_to(const char* path, walk* state, file_judgement* judgement) {
    if (path[0] != '/') {
        snprintf(judgement->message, sizeof judgement->message, "not a full path");
        return file_verdict::unreadable;
    }
    state->done[0] = '\0';
    if (snprintf(state->pending, sizeof state->pending, "%s", path) >=
        static_cast<int>(sizeof state->pending))
        return failed(judgement, "cannot be judged", ENAMETOOLONG);
    if (!stat_done(state)) return failed(judgement, "cannot be judged", errno);
    // Judged without an entry, so a root that group or others may write to is refused even when it
    // is sticky.
    const file_verdict root = judge_folder("/", state->here, nullptr, nullptr, judgement);
    if (root != file_verdict::trusted) return root;
    int links = 0;
    size_t at = 0;
    for (;;) {
        while (state->pending[at] == '/')
            ++at;
        // The last part has been looked at only as an entry of its folder, so the caller still has
        // to judge its kind, owner and mode. For the path "/" the walk ends here at once, with
        // `done` empty.
        if (state->pending[at] == '\0') return file_verdict::trusted;
        char part[file_path_size];
        size_t length = strcspn(state->pending + at, "/");
        memcpy(part, state->pending + at, length);
        part[length] = '\0';
        at += length;
        if (strcmp(part, ".") == 0) continue;
        // Going up from the physical path gives the parent of a link's target, as the kernel does;
        // cutting the written path would give the parent of the link.
        if (strcmp(part, "..") == 0) {
            go_up(state);
            if (!stat_done(state)) return failed(judgement, "cannot be judged", errno);
            continue;
        }
        char entry[file_path_size];
        if (snprintf(entry, sizeof entry, "%s/%s", state->done, part) >=
            static_cast<int>(sizeof entry))
            return failed(judgement, "cannot be judged", ENAMETOOLONG);
        struct stat info;
        // lstat shows a link itself instead of its target, which lets the walk judge and follow
        // it.
        if (lstat(entry, &info) != 0) return failed(judgement, "cannot be judged", errno);
        // Must come before `done` and `here` move on: both still describe the folder that holds
        // the entry.
        const file_verdict folder = judge_folder(state->done[0] == '\0' ? "/" : state->done,
                                                 state->here, entry, &info, judgement);
        if (folder != file_verdict::trusted) return folder;
        if (S_ISLNK(info.st_mode)) {
            // Counted over the whole walk, so two links that point at each other end at the 41st
            // step with ELOOP instead of going round forever.
            if (++links > most_links) return failed(judgement, "cannot be judged", ELOOP);
            if (!follow_link(state, entry, state->pending + at))
                return failed(judgement, "cannot be judged", errno);
            // `pending` was rewritten, so the walk goes on from its front.
            at = 0;
            // After a relative target `here` is still right, being the folder of the link; after a
            // full one it must describe the root again.
            if (state->done[0] == '\0' && !stat_done(state))
                return failed(judgement, "cannot be judged", errno);
            continue;
        }
        // The entry becomes the place reached. If it is a regular file and more parts follow, the
        // next lstat fails with ENOTDIR and the verdict is `missing`.
        memcpy(state->done, entry, strlen(entry) + 1);
        state->here = info;
    }
}

} // namespace

file_verdict open_option_source(const char* path, option_source* source,
                                file_judgement* judgement) {
    judgement->message[0] = '\0';
    static walk state; // start-up only, one file at a time
    file_verdict verdict = walk_to(path, &state, judgement);
    if (verdict != file_verdict::trusted) return verdict;
    const struct stat& info = state.here;
    if (!S_ISREG(info.st_mode)) {
        snprintf(judgement->message, sizeof judgement->message, "%s, not a regular file",
                 kind_of(info.st_mode));
        return file_verdict::not_regular;
    }
    if (!owner_trusted(info.st_uid)) return foreign(judgement, nullptr, nullptr, info.st_uid);
    if (others_may_write(info)) return writable(judgement, nullptr, info);
    // Never blocks: O_NONBLOCK, though only a regular file comes this far.
    const int fd = open(state.done, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(judgement, "cannot be read", errno);
    struct stat opened;
    // The name may have come to mean another file since the walk. The same device and inode show
    // that the descriptor belongs to the file that was judged.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != info.st_dev ||
        opened.st_ino != info.st_ino) {
        close(fd);
        snprintf(judgement->message, sizeof judgement->message,
                 "it was changed while it was judged");
        return file_verdict::unreadable;
    }
    source->handle = fd;
    source->device = static_cast<unsigned long long>(opened.st_dev);
    source->inode = static_cast<unsigned long long>(opened.st_ino);
    return file_verdict::trusted;
}

long read_option_source(option_source* source, unsigned char* buffer, size_t size) {
    // A signal that comes before any byte is read is no failure, so the read is tried again. A
    // count below `size` need not be the end; only 0 is.
    for (;;) {
        const ssize_t count = read(static_cast<int>(source->handle), buffer, size);
        if (count >= 0) return static_cast<long>(count);
        if (errno != EINTR) return -1;
    }
}

void close_option_source(option_source* source) {
    close(static_cast<int>(source->handle));
    // With -1 a later read fails, instead of reading some other file that was given the same
    // descriptor number.
    source->handle = -1;
}

namespace {

// The name ends in ".cnf" after its last dot, as the tools choose files.
bool is_option_file_name(const char* name) {
    // ".cnf" alone passes; "my.cnf.bak", "MY.CNF" and a name without a dot do not.
    const char* dot = strrchr(name, '.');
    return dot != nullptr && strcmp(dot, ".cnf") == 0;
}

} // namespace

file_verdict list_option_folder(const char* folder, folder_listing* listing,
                                file_judgement* judgement) {
    judgement->message[0] = '\0';
    // Reset before anything can fail, so an early return leaves an empty listing.
    listing->count = 0;
    listing->text_used = 0;
    static walk state;
    file_verdict verdict = walk_to(folder, &state, judgement);
    if (verdict == file_verdict::missing) {
        snprintf(judgement->message, sizeof judgement->message, "no such folder");
        return verdict;
    }
    if (verdict != file_verdict::trusted) return verdict;
    if (!S_ISDIR(state.here.st_mode)) {
        snprintf(judgement->message, sizeof judgement->message, "%s, not a folder",
                 S_ISREG(state.here.st_mode) ? "a file" : kind_of(state.here.st_mode));
        return file_verdict::not_regular;
    }
    // The folder is judged as one on the way to its files; when it is sticky,
    // each file in it is judged for its owner on the way to it.
    const char* physical = state.done[0] == '\0' ? "/" : state.done;
    // walk_to judged this folder only as an entry of the one above, so its own owner and mode are
    // judged here.
    if (!owner_trusted(state.here.st_uid))
        return foreign(judgement, "the folder", physical, state.here.st_uid);
    if (others_may_write(state.here) && (state.here.st_mode & S_ISVTX) == 0)
        return writable(judgement, physical, state.here);
    DIR* entries = opendir(physical);
    if (entries == nullptr) return failed(judgement, "cannot be listed", errno);
    verdict = file_verdict::trusted;
    while (const dirent* entry = readdir(entries)) {
        // Only the name is looked at: a folder called "x.cnf" is listed too, and
        // open_option_source then turns it down for its kind.
        if (!is_option_file_name(entry->d_name)) continue;
        if (!add_listed_name(listing, entry->d_name, judgement)) {
            verdict = file_verdict::too_many;
            break;
        }
    }
    closedir(entries);
    // readdir promises no order, so the names are sorted once all are in. A listing that ran full
    // keeps the names that fitted, unsorted.
    if (verdict == file_verdict::trusted) sort_listing(listing);
    return verdict;
}

char option_path_separator() {
    return '/';
}

path_verdict resolve_include_path(const char* written, char* path, size_t size) {
    int length = 0;
    if (written[0] == '~') {
        if (written[1] != '/') return path_verdict::other_home;
        const char* home = getenv("HOME");
        if (home == nullptr || home[0] == '\0') return path_verdict::no_home;
        // Adding from `written + 1` keeps the slash: "~/a.cnf" with HOME "/srv/u" gives
        // "/srv/u/a.cnf".
        length = snprintf(path, size, "%s%s", home, written + 1);
    } else if (written[0] == '/') {
        length = snprintf(path, size, "%s", written);
    } else {
        return path_verdict::relative;
    }
    // snprintf returns the length it needed, so `size` or more means the path was cut.
    if (length < 0 || static_cast<size_t>(length) >= size) return path_verdict::too_long;
    return names_parent_folder(path, "/") ? path_verdict::parent_folder : path_verdict::usable;
}

namespace {

// A folder from the environment as a full path ending in "/": a relative one
// is taken from the current folder, as the tools take it.
bool folder_from(const char* value, char* folder, size_t size) {
    char current[file_path_size] = "";
    if (value[0] != '/' && getcwd(current, sizeof current) == nullptr) return false;
    const size_t length = strlen(value);
    // In /srv, "conf" gives "/srv/conf/"; "/opt/db" gives "/opt/db/", and "/opt/db/" stays as it
    // is.
    const int written = snprintf(folder, size, "%s%s%s%s", current, current[0] != '\0' ? "/" : "",
                                 value, length > 0 && value[length - 1] == '/' ? "" : "/");
    return written > 0 && static_cast<size_t>(written) < size;
}

} // namespace

size_t option_file_places(char (*places)[file_path_size], size_t most) {
    // The folders in the tools' order; a folder named again moves to the end.
    char folders[4][file_path_size] = {"/etc/", "/etc/mysql/"};
    size_t count = 2;
    const char* home = getenv("MARIADB_HOME");
    // Only an unset MARIADB_HOME lets MYSQL_HOME count; one that is set but empty adds no folder.
    if (home == nullptr) home = getenv("MYSQL_HOME");
    char extra[file_path_size];
    if (home != nullptr && home[0] != '\0' && folder_from(home, extra, sizeof extra)) {
        // MARIADB_HOME "/etc" turns the order /etc/, /etc/mysql/ into /etc/mysql/, /etc/.
        // Comparing the text works because folder_from ends a folder in a slash, as the fixed ones
        // do.
        for (size_t i = 0; i < count; ++i)
            if (strcmp(folders[i], extra) == 0) {
                for (size_t j = i; j + 1 < count; ++j)
                    memcpy(folders[j], folders[j + 1], sizeof folders[j]);
                --count;
                break;
            }
        memcpy(folders[count++], extra, sizeof extra);
    }
    size_t written = 0;
    // A path that does not fit is not counted, so the next one takes its place in `places`.
    for (size_t i = 0; i < count && written < most; ++i)
        if (snprintf(places[written], file_path_size, "%smy.cnf", folders[i]) <
            static_cast<int>(file_path_size))
            ++written;
    const char* user_home = getenv("HOME");
    char user_folder[file_path_size];
    // Needs no comparison with the folders above, since the file here has another name, ".my.cnf".
    if (user_home != nullptr && user_home[0] != '\0' && written < most &&
        folder_from(user_home, user_folder, sizeof user_folder) &&
        snprintf(places[written], file_path_size, "%s.my.cnf", user_folder) <
            static_cast<int>(file_path_size))
        ++written;
    return written;
}

suffix_verdict option_group_suffix(char* suffix, size_t size) {
    const char* value = getenv("MARIADB_GROUP_SUFFIX");
    if (value == nullptr) value = getenv("MYSQL_GROUP_SUFFIX");
    if (value == nullptr) return suffix_verdict::none;
    // A variable that is set but empty gives `given` with an empty suffix.
    return snprintf(suffix, size, "%s", value) < static_cast<int>(size) ? suffix_verdict::given
                                                                        : suffix_verdict::too_long;
}
