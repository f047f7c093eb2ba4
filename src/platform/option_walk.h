// The option files on the system: where they are, which files a folder
// gives, and opening a file only once it and the way to it are judged
// trustworthy. A file is opened when it is a regular file that belongs to the
// user or to the system (root; on Windows also Administrators and
// TrustedInstaller) and that no one else may change: on POSIX neither the
// file nor a folder on the way to it may be written by group or others (a
// sticky folder, as /tmp, only holding entries of the user or root), and
// every folder and link on the way belongs to the user or root; on Windows
// the file's access list lets no one else write to it. Nothing here ever
// blocks: a FIFO or a device is judged before it is opened, and never read.
// Paths are UTF-8 (on Windows turned into UTF-16 for the system).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_path.h"

enum class file_verdict : unsigned char {
    trusted,     // opened (a folder: listed)
    missing,     // no such file, or a folder on the way is missing
    untrusted,   // someone else may change it: `message` names whom and what to change
    not_regular, // a folder, FIFO, device or socket where a file is named (or the reverse)
    unreadable,  // it cannot be judged or read: `message` says why
    too_many,    // a folder that holds more option files than a reading takes
};

// Why a file was not opened, in words for a message after its name.
struct file_judgement {
    char message[2 * file_path_size + 160];
};

// An open option file.
struct option_source {
    intptr_t handle;
    unsigned long long device; // which file it is, however it was named
    unsigned long long inode;
};

// Judges the file at the absolute `path` and the way to it, and opens it
// when it is trusted.
file_verdict open_option_source(const char* path, option_source* source, file_judgement* judgement);

// The next bytes of the file: their count, 0 at its end, -1 when reading failed.
long read_option_source(option_source* source, unsigned char* buffer, size_t size);

void close_option_source(option_source* source);

// The option files of a folder named by "!includedir": judged as a folder
// on the way to them, then every name that ends in ".cnf" (on Windows also
// ".ini"), in the byte order of the names. The names (UTF-8) are written
// into `text` and pointed at by `names`.
struct folder_listing {
    char* text; // room for the names, the caller's
    size_t text_size;
    const char** names; // room for pointers to them, the caller's
    size_t most_names;
    size_t count; // names listed
    size_t text_used;
};

file_verdict list_option_folder(const char* folder, folder_listing* listing,
                                file_judgement* judgement);

// For both halves: adds a name to a listing (false when it is full, and the
// judgement says so), and puts the names in the byte order of their names.
bool add_listed_name(folder_listing* listing, const char* name, file_judgement* judgement);
void sort_listing(folder_listing* listing);

// For both halves: whether a part of `path` between `separators` is "..".
bool names_parent_folder(const char* path, const char* separators);

// The path separator for a file in a folder ('/' or '\\').
char option_path_separator();

enum class path_verdict : unsigned char {
    usable,        // `path` holds it
    relative,      // no full path: the server's tools would read it from the current folder
    other_home,    // "~name/": another user's home folder
    no_home,       // "~/" without a home folder in the environment
    parent_folder, // a ".." part, which the tools take away without following links
    too_long,
};

// The path an "!include" or "!includedir" line names: a full path, or one
// in the home folder ("~/" on POSIX), as the server's tools take it.
path_verdict resolve_include_path(const char* written, char* path, size_t size);

// The files read when no file is named, in order (a folder named twice read
// once, at its last place), as the server's tools read them: /etc/my.cnf,
// /etc/mysql/my.cnf, my.cnf in $MARIADB_HOME (else $MYSQL_HOME) and
// ~/.my.cnf; on Windows my.ini and my.cnf in the system's Windows folder, the
// Windows folder, C:\, the program's own folder and MARIADB_HOME (else
// MYSQL_HOME). Returns how many paths were written.
size_t option_file_places(char (*places)[file_path_size], size_t most);

enum class suffix_verdict : unsigned char { none, given, too_long };

// The group suffix from the environment: MARIADB_GROUP_SUFFIX, else
// MYSQL_GROUP_SUFFIX.
suffix_verdict option_group_suffix(char* suffix, size_t size);
