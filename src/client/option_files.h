// The settings of the client library's option files that sqlcon enforces
// itself, read from the same files, groups and lines as the library reads them.
//
// The library reads the option group while connecting, after every option the
// client set, and it skips some settings (a bare "ssl-verify-server-cert", any
// "ssl") or gives them a meaning of its own ("ssl-ca" asks for TLS only when
// the server offers it). So these few are read here once more, before
// connecting; everything else is left to the library.
#pragma once

#include <cstddef>

enum class option_flag : unsigned char { unset, off, on };

struct security_settings {
    option_flag ssl;                // "ssl" or "ssl-enforce"
    bool tls_options;               // ssl-ca, -capath, -cert, -key, -cipher, -crl, tls-version
    option_flag verify_server_cert; // "ssl-verify-server-cert"
    option_flag cleartext_plugin;   // "enable-cleartext-plugin"
    option_flag local_infile;       // "local-infile"
    bool server_public_key = false; // "server-public-key-path": the server's key is pinned
};

// TLS must be used: any TLS setting asks for it, except "ssl=0".
bool tls_required(const security_settings* settings);

// TLS is asked for whenever the server offers it: always, unless "ssl=0".
bool tls_wanted(const security_settings* settings);

// ---- One line of an option file ----

enum class option_line_kind {
    nothing,     // blank, a comment, or a directive the library ignores
    group,       // "[name]": text is the name
    option,      // "key" or "key=value": text is the key, value is null for a bare key
    include,     // "!include path": text is the path
    include_dir, // "!includedir dir": text is the folder
    broken,      // a group header without its "]": the library reads no further
};

struct option_line {
    option_line_kind kind;
    const char* text;
    const char* value;
};

// Splits one line in place, as the library does: white space around keys and
// values dropped, "_" in keys read as "-", one pair of quotes and the escapes
// \\ \" \' \n \t \r \b \s resolved in values; an empty value counts as none.
option_line parse_option_line(char* line);

// The groups the library reads with the group "mysql": client, client-server,
// client-mariadb and mysql. Names are compared exactly.
bool group_is_read(const char* name);

// Takes one option of a group that is read into the settings; other keys are
// ignored. False when the value of an on/off setting is not a number (the
// library would read such a value, "ON" or "true" too, as 0).
bool apply_option(security_settings* settings, const char* key, const char* value);

// ---- The files ----

// The library reads lines of at most this many bytes; a longer line goes on as
// a line of its own.
constexpr size_t option_line_size = 4095;

// Follows the lines of one file: groups, options and include directives.
struct option_file_reader {
    bool in_group;      // a group header has been seen
    bool group_is_read; // the current group is one the library reads
};

enum class option_step { next, stop_file, include, include_dir, refused };

// One line of a file: applies it when it is an option of a read group. An
// option before any group ends the library's reading of that file
// (stop_file); include and include_dir leave the path in line->text.
option_step read_option_line(option_file_reader* reader, security_settings* settings, char* text,
                             option_line* line);

// Reads one file and the files it includes into the settings, as the library
// does: a file it cannot open is skipped. False when a value is refused:
// `problem` then says which, in which file and line.
bool read_option_file(security_settings* settings, const char* path, char* problem,
                      size_t problem_size);

// Starts from no settings and reads /etc/my.cnf, /etc/mysql/my.cnf, $MARIADB_HOME/my.cnf (or else
// $MYSQL_HOME/my.cnf) and ~/.my.cnf with their !include files, and of an
// !includedir folder its my.cnf only, as the library does. False as for
// read_option_file.
bool read_option_files(security_settings* settings, char* problem, size_t problem_size);
