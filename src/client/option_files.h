// The option files, read by sqlcon alone: the client library is never asked
// to read them. Every setting read is checked here, before the prompts, and
// handed to each connection's handle with mysql_optionsv, so what is read is
// exactly what is enforced. A value that cannot be taken as written ends the
// run, naming its file and line; an unknown name is ignored with a warning.
#pragma once

#include <mysql.h>

#include <cstddef>

enum class option_flag : unsigned char { unset, off, on };

// What the option files ask of the connection's security, for the decisions
// sqlcon makes itself (TLS required, clear text, LOAD DATA LOCAL, the login).
struct security_settings {
    option_flag ssl;  // "ssl", "ssl-enforce" or "tls-enforce"
    bool tls_options; // any other TLS setting: a CA, a key, a cipher, a fingerprint...
    option_flag verify_server_cert; // "ssl-verify-server-cert" or "tls-verify-peer"
    option_flag cleartext_plugin;   // "enable-cleartext-plugin"
    option_flag local_infile;       // "local-infile", or "disable-local-infile" for off
    bool server_public_key;         // "server-public-key(-path)": a pinned RSA key of the server
    char restricted_auth[256] = {}; // "restricted-auth": the methods that may run, or empty for any
    unsigned int read_timeout = 0;  // "read-timeout": seconds one wait to read may take, 0 for none
    unsigned int write_timeout = 0; // "write-timeout": the same for a wait to write
};

// TLS must be used: any TLS setting asks for it, except "ssl=0".
bool tls_required(const security_settings* settings);

// TLS is asked for whenever the server offers it: always, unless "ssl=0".
bool tls_wanted(const security_settings* settings);

// ---- One line of an option file ----

enum class option_line_kind {
    nothing,     // blank, a comment, a line starting with a quote, an unknown directive
    group,       // "[name]": text is the name
    option,      // "key" or "key=value": text is the key, value is null for a bare key
    include,     // "!include path": text is the path
    include_dir, // "!includedir dir": text is the folder
    broken,      // a group header without its "]"
};

struct option_line {
    option_line_kind kind;
    const char* text;
    const char* value;
};

// Splits one line in place, as the library splits it: white space around keys
// and values dropped, "_" in keys read as "-", one pair of quotes and the
// escapes \\ \" \' \n \t \r \b \s resolved in values; an empty value counts as
// none. A group name loses the white space before its "]".
option_line parse_option_line(char* line);

// The groups read: client, client-server, client-mariadb and mysql. Names
// are compared exactly.
bool group_is_read(const char* name);

// ---- One option ----

// The values of the settings read, in a fixed store of the reader's: the last
// value of each option, and every init-command in order.
constexpr size_t option_store_entries = 256;
constexpr size_t option_store_text = 1 << 16;

struct option_value {
    unsigned short option;    // index into the table of known options
    bool has_text;            // text is set (a text option with a value)
    unsigned int text;        // offset into option_store::texts
    unsigned long long value; // a switch (0 or 1) or a number
};

struct option_store {
    option_value entries[option_store_entries];
    size_t count;
    char texts[option_store_text];
    size_t text_used;
};

enum class option_verdict {
    taken,   // checked and recorded
    unknown, // not a name sqlcon or the library knows: ignored
    refused, // the value cannot be taken as written: `reason` says why
};

// Checks one option of a group that is read and records it in the settings
// and, when the library takes it, in the store (which may be null for a
// check alone). On refusal `reason` points at a fixed text.
option_verdict apply_option(security_settings* settings, option_store* store, const char* key,
                            const char* value, const char** reason);

// Hands every value of the store to the handle with mysql_optionsv, in the
// order the options were first read. Null when all were taken; else which one
// the library refused.
const char* apply_option_store(MYSQL* handle, const option_store* store);

// ---- The files ----

// Lines are read in pieces of at most this many bytes; a longer line goes on
// as a line of its own.
constexpr size_t option_line_size = 4095;

// Includes nest at most this deep below the file that was named.
constexpr int max_include_depth = 16;

// Follows the lines of one file: groups, options and include directives.
struct option_file_reader {
    bool in_group;      // a group header has been seen
    bool group_is_read; // the current group is one that is read
};

enum class option_step { next, include, include_dir, refused };

// One line of a file: applies it when it is an option of a read group.
// include and include_dir leave the path in line->text; refused leaves the
// reason in *reason (an option before any group, a broken header, a value).
// An unknown option of a read group gives next with *reason set to null and
// *unknown true.
option_step read_option_line(option_file_reader* reader, security_settings* settings,
                             option_store* store, char* text, option_line* line, bool* unknown,
                             const char** reason);

// True when someone other than the owner may change the file at `path`: it,
// or a folder above it (unless that folder has the sticky bit), is writable
// by others. Always false on Windows, where access lists decide that.
bool others_may_write(const char* path);

// Reads one file and the files it includes into the settings and the store.
// A file that cannot be opened is skipped; one that others may write is
// skipped with a warning on standard error, as is an unknown option. False
// when the run must stop: `problem` then says why, naming the file (and the
// line).
bool read_option_file(security_settings* settings, option_store* store, const char* path,
                      char* problem, size_t problem_size);

// Starts from no settings and reads /etc/my.cnf, /etc/mysql/my.cnf,
// $MARIADB_HOME/my.cnf (or else $MYSQL_HOME/my.cnf) and ~/.my.cnf with the
// files they include, into the settings and the run's own store. False as for
// read_option_file. On Windows the places are the library's there: my.ini and
// my.cnf in the Windows folders, C:\, the program's folder and MARIADB_HOME
// (or else MYSQL_HOME).
bool read_option_files(security_settings* settings, char* problem, size_t problem_size);

// Hands what read_option_files read to a handle, right after mysql_init and
// before sqlcon's own TLS and LOAD DATA LOCAL settings. Null when all was
// taken; else what the library refused.
const char* apply_option_files(MYSQL* handle);
