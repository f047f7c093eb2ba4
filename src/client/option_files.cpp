#include "client/option_files.h"

#ifdef _WIN32
#include <windows.h>
#undef TEXT // windows.h's, not this file's table macro
#else
#include <dirent.h>
#endif
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "console/output.h"
#include "console/text.h"
#include "platform/file_path.h"

namespace {

/* === The options sqlcon and the client library know === */

// How a value is read and handed to the library.
enum class value_kind : unsigned char {
    text,          // a string; none when bare or empty
    command,       // a string that must be there (init-command)
    on_switch,     // 0/1, on/off...; a my_bool
    set_if_on,     // a switch the library can only turn on: handed over only when on
    infile_switch, // a switch handed over as an unsigned int (LOAD DATA LOCAL)
    uint_number,   // a decimal number in [low, high]; an unsigned int
    size_number,   // a number with an optional K, M or G; a size_t
    byte_number,   // a number in [low, high]; an unsigned char
    protocol,      // tcp, socket, pipe, memory or default; an unsigned int
    refused,       // known, and never taken: `why` says what to do instead
};

// What the option tells sqlcon's own decisions.
enum class option_role : unsigned char {
    none,
    ssl,                  // a TLS switch: required, or with 0 turned off
    tls,                  // a TLS setting: requires TLS
    verify,               // certificate and host name checked
    cleartext,            // clear-text password without TLS
    local_infile,         // LOAD DATA LOCAL
    disable_local_infile, // LOAD DATA LOCAL off when on
    public_key,           // the server's RSA key, pinned
    restricted_auth,      // the methods the login gate lets run
    read_timeout,         // sqlcon's own limit of a wait to read
    write_timeout,        // sqlcon's own limit of a wait to write
};

constexpr int no_library_option = -1;

struct known_option {
    const char* name;
    int library_option; // a mysql_option, or no_library_option
    value_kind kind;
    option_role role;
    unsigned long long low, high; // for numbers
    const char* why;              // for refused names
};

constexpr unsigned long long max_uint = UINT_MAX;
constexpr unsigned long long max_packet = 1ULL << 30; // the server's own limit

#define TEXT(name, option)                                                                         \
    { name, option, value_kind::text, option_role::none, 0, 0, nullptr }
#define TLS_TEXT(name, option)                                                                     \
    { name, option, value_kind::text, option_role::tls, 0, 0, nullptr }
#define SWITCH(name, option)                                                                       \
    { name, option, value_kind::on_switch, option_role::none, 0, 1, nullptr }
#define FLAG(name, option)                                                                         \
    { name, option, value_kind::set_if_on, option_role::none, 0, 1, nullptr }

// Every name of the library's own option reader, under the same names, and
// sqlcon's own (ssl, enable-cleartext-plugin, server-public-key-path).
const known_option known_options[] = {
    // Where and who: answers typed at the prompts win over these.
    TEXT("host", MARIADB_OPT_HOST),
    TEXT("servername", MARIADB_OPT_HOST),
    {"port", MARIADB_OPT_PORT, value_kind::uint_number, option_role::none, 0, 65535, nullptr},
    TEXT("socket", MARIADB_OPT_UNIXSOCKET),
    TEXT("unix-socket", MARIADB_OPT_UNIXSOCKET),
    TEXT("user", MARIADB_OPT_USER),
    TEXT("password", MARIADB_OPT_PASSWORD),
    TEXT("passwd", MARIADB_OPT_PASSWORD),
    TEXT("database", MARIADB_OPT_SCHEMA),
    TEXT("db", MARIADB_OPT_SCHEMA),
    TEXT("bind-address", MYSQL_OPT_BIND),
    {"protocol", MYSQL_OPT_PROTOCOL, value_kind::protocol, option_role::none, 0, 4, nullptr},
    SWITCH("pipe", MYSQL_OPT_NAMED_PIPE),
#ifdef _WIN32
    TEXT("shared-memory-base-name", MYSQL_SHARED_MEMORY_BASE_NAME),
#else
    {"shared-memory-base-name", no_library_option, value_kind::refused, option_role::none, 0, 0,
     "shared memory connections exist only on Windows"},
#endif
    {"connection", no_library_option, value_kind::refused, option_role::none, 0, 0,
     "write each setting of a connection string on a line of its own"},
    // Time limits and sizes.
    {"connect-timeout", MYSQL_OPT_CONNECT_TIMEOUT, value_kind::uint_number, option_role::none, 0,
     max_uint, nullptr},
    {"timeout", MYSQL_OPT_CONNECT_TIMEOUT, value_kind::uint_number, option_role::none, 0, max_uint,
     nullptr},
    // Applied in sqlcon's own waits (client/connection_waits.h), not by the library.
    {"read-timeout", no_library_option, value_kind::uint_number, option_role::read_timeout, 0,
     max_uint, nullptr},
    {"write-timeout", no_library_option, value_kind::uint_number, option_role::write_timeout, 0,
     max_uint, nullptr},
    {"max-allowed-packet", MYSQL_OPT_MAX_ALLOWED_PACKET, value_kind::size_number, option_role::none,
     1024, max_packet, nullptr},
    {"net-buffer-length", MYSQL_OPT_NET_BUFFER_LENGTH, value_kind::size_number, option_role::none,
     1024, 1 << 20, nullptr},
    // The session.
    {"init-command", MYSQL_INIT_COMMAND, value_kind::command, option_role::none, 0, 0, nullptr},
    TEXT("default-character-set", MYSQL_SET_CHARSET_NAME),
    TEXT("character-sets-dir", MYSQL_SET_CHARSET_DIR),
    FLAG("compress", MYSQL_OPT_COMPRESS),
    {"zstd-compression-level", MYSQL_OPT_ZSTD_COMPRESSION_LEVEL, value_kind::byte_number,
     option_role::none, 1, 22, nullptr},
    FLAG("return-found-rows", MARIADB_OPT_FOUND_ROWS),
    FLAG("interactive-timeout", MARIADB_OPT_INTERACTIVE),
    FLAG("multi-results", MARIADB_OPT_MULTI_RESULTS),
    FLAG("multi-statements", MARIADB_OPT_MULTI_STATEMENTS),
    FLAG("multi-queries", MARIADB_OPT_MULTI_STATEMENTS),
    SWITCH("report-data-truncation", MYSQL_REPORT_DATA_TRUNCATION),
    SWITCH("reconnect", MYSQL_OPT_RECONNECT),
    TEXT("debug", MARIADB_OPT_DEBUG),
    {"local-infile", MYSQL_OPT_LOCAL_INFILE, value_kind::infile_switch, option_role::local_infile,
     0, 1, nullptr},
    {"disable-local-infile", MYSQL_OPT_LOCAL_INFILE, value_kind::infile_switch,
     option_role::disable_local_infile, 0, 1, nullptr},
    // The login.
    TEXT("plugin-dir", MYSQL_PLUGIN_DIR),
    // The login gate is always the first method, and narrows the methods that
    // may run; restricted-auth narrows them further.
    {"default-auth", no_library_option, value_kind::refused, option_role::none, 0, 0,
     "sqlcon's own first method decides the login; the server names the account's method"},
    {"restricted-auth", no_library_option, value_kind::text, option_role::restricted_auth, 0, 0,
     nullptr},
    SWITCH("secure-auth", MYSQL_SECURE_AUTH),
    {"server-public-key", MYSQL_SERVER_PUBLIC_KEY, value_kind::text, option_role::public_key, 0, 0,
     nullptr},
    {"server-public-key-path", MYSQL_SERVER_PUBLIC_KEY, value_kind::text, option_role::public_key,
     0, 0, nullptr},
    {"enable-cleartext-plugin", no_library_option, value_kind::on_switch, option_role::cleartext, 0,
     1, nullptr},
    // TLS.
    {"ssl", no_library_option, value_kind::on_switch, option_role::ssl, 0, 1, nullptr},
    {"ssl-enforce", MYSQL_OPT_SSL_ENFORCE, value_kind::on_switch, option_role::ssl, 0, 1, nullptr},
    {"tls-enforce", MYSQL_OPT_SSL_ENFORCE, value_kind::on_switch, option_role::ssl, 0, 1, nullptr},
    {"ssl-verify-server-cert", MYSQL_OPT_SSL_VERIFY_SERVER_CERT, value_kind::on_switch,
     option_role::verify, 0, 1, nullptr},
    {"tls-verify-peer", MYSQL_OPT_SSL_VERIFY_SERVER_CERT, value_kind::on_switch,
     option_role::verify, 0, 1, nullptr},
    TLS_TEXT("ssl-ca", MYSQL_OPT_SSL_CA),
    TLS_TEXT("tls-ca", MYSQL_OPT_SSL_CA),
    TLS_TEXT("ssl-capath", MYSQL_OPT_SSL_CAPATH),
    TLS_TEXT("tls-capath", MYSQL_OPT_SSL_CAPATH),
    TLS_TEXT("ssl-cert", MYSQL_OPT_SSL_CERT),
    TLS_TEXT("tls-cert", MYSQL_OPT_SSL_CERT),
    TLS_TEXT("ssl-key", MYSQL_OPT_SSL_KEY),
    TLS_TEXT("tls-key", MYSQL_OPT_SSL_KEY),
    TLS_TEXT("ssl-passphrase", MARIADB_OPT_TLS_PASSPHRASE),
    TLS_TEXT("tls-passphrase", MARIADB_OPT_TLS_PASSPHRASE),
    TLS_TEXT("ssl-cipher", MYSQL_OPT_SSL_CIPHER),
    TLS_TEXT("tls-cipher", MYSQL_OPT_SSL_CIPHER),
    TLS_TEXT("tls-version", MARIADB_OPT_TLS_VERSION),
    TLS_TEXT("ssl-crl", MYSQL_OPT_SSL_CRL),
    TLS_TEXT("tls-crl", MYSQL_OPT_SSL_CRL),
    TLS_TEXT("ssl-crlpath", MYSQL_OPT_SSL_CRLPATH),
    TLS_TEXT("tls-crlpath", MYSQL_OPT_SSL_CRLPATH),
    TLS_TEXT("ssl-fp", MARIADB_OPT_SSL_FP),
    TLS_TEXT("tls-fp", MARIADB_OPT_SSL_FP),
    TLS_TEXT("ssl-fplist", MARIADB_OPT_SSL_FP_LIST),
    TLS_TEXT("ssl-fp-list", MARIADB_OPT_SSL_FP_LIST),
    TLS_TEXT("tls-fplist", MARIADB_OPT_SSL_FP_LIST),
};

#undef TEXT
#undef TLS_TEXT
#undef SWITCH
#undef FLAG

constexpr size_t known_count = sizeof known_options / sizeof known_options[0];

const known_option* find_option(const char* name) {
    for (const known_option& option : known_options)
        if (strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

// The store keeps one value per library option (the aliases share it, and the
// last value read wins, as in the library), and every init-command.
unsigned short store_slot(const known_option* option) {
    for (size_t i = 0; i < known_count; ++i)
        if (&known_options[i] == option ||
            (option->library_option != no_library_option &&
             known_options[i].library_option == option->library_option))
            return static_cast<unsigned short>(i);
    return 0;
}

/* === Values === */

bool same_word(const char* value, const char* word) {
    return strcasecmp(value, word) == 0;
}

// A bare switch is on; else one of the words, in any case.
bool read_switch(const char* value, bool* on) {
    if (value == nullptr) {
        *on = true;
        return true;
    }
    static const char* const on_words[] = {"1", "on", "true", "yes"};
    static const char* const off_words[] = {"0", "off", "false", "no"};
    for (const char* word : on_words)
        if (same_word(value, word)) {
            *on = true;
            return true;
        }
    for (const char* word : off_words)
        if (same_word(value, word)) {
            *on = false;
            return true;
        }
    return false;
}

// Decimal digits alone, or with one K, M or G after them when `scaled`.
bool read_number(const char* value, bool scaled, unsigned long long* number) {
    if (value == nullptr || *value < '0' || *value > '9') return false;
    unsigned long long result = 0;
    const char* at = value;
    for (; *at >= '0' && *at <= '9'; ++at) {
        unsigned long long digit = static_cast<unsigned long long>(*at - '0');
        if (result > (ULLONG_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    if (scaled && *at != '\0') {
        int shift = 0;
        switch (*at) {
        case 'k':
        case 'K':
            shift = 10;
            break;
        case 'm':
        case 'M':
            shift = 20;
            break;
        case 'g':
        case 'G':
            shift = 30;
            break;
        default:
            return false;
        }
        if (result > (ULLONG_MAX >> shift)) return false;
        result <<= shift;
        ++at;
    }
    if (*at != '\0') return false;
    *number = result;
    return true;
}

bool read_protocol(const char* value, unsigned long long* number) {
    const char* names[] = {"default", "tcp", "socket", "pipe", "memory"};
    for (unsigned long long i = 0; i < 5; ++i)
        if (value != nullptr && same_word(value, names[i])) {
            *number = i;
            return true;
        }
    return read_number(value, false, number) && *number <= 4;
}

const char* number_reason(const known_option* option) {
    if (option->kind == value_kind::protocol) return "write tcp, socket, pipe, memory or default";
    if (option->library_option == MARIADB_OPT_PORT) return "write a port number from 0 to 65535";
    if (option->library_option == MYSQL_OPT_MAX_ALLOWED_PACKET)
        return "write a number of bytes from 1024 to 1G (K, M and G may follow the digits)";
    if (option->library_option == MYSQL_OPT_NET_BUFFER_LENGTH)
        return "write a number of bytes from 1024 to 1M (K, M and G may follow the digits)";
    if (option->library_option == MYSQL_OPT_ZSTD_COMPRESSION_LEVEL)
        return "write a level from 1 to 22";
    return "write a number of seconds from 0 to 4294967295";
}

// Records a value in the store: false when the store is full.
bool store_value(option_store* store, const known_option* option, const char* text,
                 unsigned long long number) {
    unsigned short slot = store_slot(option);
    option_value* entry = nullptr;
    if (option->kind != value_kind::command)
        for (size_t i = 0; i < store->count; ++i)
            if (store->entries[i].option == slot) entry = &store->entries[i];
    if (entry == nullptr) {
        if (store->count == option_store_entries) return false;
        entry = &store->entries[store->count++];
    }
    entry->option = slot;
    entry->has_text = text != nullptr;
    entry->value = number;
    if (text == nullptr) return true;
    size_t length = strlen(text) + 1;
    if (length > option_store_text - store->text_used) return false;
    memcpy(store->texts + store->text_used, text, length);
    entry->text = static_cast<unsigned int>(store->text_used);
    store->text_used += length;
    return true;
}

void record_role(security_settings* settings, option_role role, bool on, const char* text) {
    option_flag flag = on ? option_flag::on : option_flag::off;
    switch (role) {
    case option_role::none:
        break;
    case option_role::ssl:
        settings->ssl = flag;
        break;
    case option_role::tls:
        settings->tls_options = true;
        break;
    case option_role::verify:
        settings->verify_server_cert = flag;
        break;
    case option_role::cleartext:
        settings->cleartext_plugin = flag;
        break;
    case option_role::local_infile:
        settings->local_infile = flag;
        break;
    case option_role::disable_local_infile:
        settings->local_infile = on ? option_flag::off : option_flag::on;
        break;
    case option_role::public_key:
        settings->server_public_key = text != nullptr;
        break;
    case option_role::restricted_auth:
        copy_bounded(settings->restricted_auth, sizeof settings->restricted_auth,
                     text != nullptr ? text : "");
        break;
    case option_role::read_timeout:
    case option_role::write_timeout:
        break; // numbers: recorded by apply_option
    }
}

/* === Lines === */

// Resolves one pair of quotes and the escapes in place.
void unquote(char* value) {
    char* from = value;
    char* end = value + strlen(value);
    if (*from == '"' || *from == '\'') {
        ++from;
        if (end > from && (end[-1] == '"' || end[-1] == '\'')) --end;
    }
    char* to = value;
    while (from < end) {
        if (*from == '\\' && from + 1 < end) {
            char escaped = 0;
            switch (from[1]) {
            case '\\':
                escaped = '\\';
                break;
            case '"':
                escaped = '"';
                break;
            case '\'':
                escaped = '\'';
                break;
            case 'n':
                escaped = '\n';
                break;
            case 't':
                escaped = '\t';
                break;
            case 'r':
                escaped = '\r';
                break;
            case 'b':
                escaped = '\b';
                break;
            case 's':
                escaped = ' ';
                break;
            }
            if (escaped != 0) {
                *to++ = escaped;
                from += 2;
                continue;
            }
        }
        *to++ = *from++;
    }
    *to = '\0';
}

// An include path: the rest of the line after the directive and one space.
const char* directive_path(char* rest) {
    strip_trailing_spaces(rest);
    return *rest != '\0' && !is_white_space(static_cast<unsigned char>(*rest)) ? rest : nullptr;
}

/* === The files === */

// No more files than this are read in one run, however they include each other.
constexpr int max_files = 256;

struct open_file {
    unsigned long long device;
    unsigned long long inode;
};

// Which file an open stream reads: the same pair for the same file, however
// it was named. False when that cannot be told.
bool identify_file(FILE* file, open_file* identity) {
#ifdef _WIN32
    // Windows has no inode numbers in stat: the volume and the file's index.
    BY_HANDLE_FILE_INFORMATION information;
    const intptr_t handle = _get_osfhandle(fileno(file));
    if (handle == -1 ||
        !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &information) ||
        GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    identity->device = information.dwVolumeSerialNumber;
    identity->inode = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                      information.nFileIndexLow;
    return true;
#else
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    identity->device = info.st_dev;
    identity->inode = info.st_ino;
    return true;
#endif
}

// One reading: the files open now (to find a loop) and how many were read.
struct reading {
    security_settings* settings;
    option_store* store;
    char* problem;
    size_t problem_size;
    open_file stack[max_include_depth + 1];
    int depth; // files open now
    int files; // files read so far
};

// Where a file was included from: the line of a directive.
struct include_site {
    const char* path;
    unsigned int line;
    const char* directive; // "!include" or "!includedir"
};

// The run stops at `path`: names it, and where it was included from.
bool stop_at(reading* state, const char* path, const include_site* site, const char* reason) {
    if (site != nullptr)
        snprintf(state->problem, state->problem_size, "%s line %u: %s %s: %s", site->path,
                 site->line, site->directive, path, reason);
    else
        snprintf(state->problem, state->problem_size, "%s: %s", path, reason);
    return false;
}

bool read_file_and_includes(reading* state, const char* path, const include_site* site);

#ifdef _WIN32
// The files of a folder that end in ".cnf" or ".ini", in name order: those
// the library reads in a folder on Windows.
bool read_folder(reading* state, const char* folder, const include_site* site) {
    const size_t length = strlen(folder);
    const char* slash =
        length > 0 && (folder[length - 1] == '\\' || folder[length - 1] == '/') ? "" : "\\";
    char pattern[file_path_size];
    if (snprintf(pattern, sizeof pattern, "%s%s*", folder, slash) >=
        static_cast<int>(sizeof pattern))
        return true;
    static char names[max_files][MAX_PATH];
    int count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return true; // no such folder: nothing to read
    do {
        const size_t name_length = strlen(found.cFileName);
        const bool wanted = name_length > 4 &&
                            (strcmp(found.cFileName + name_length - 4, ".cnf") == 0 ||
                             strcmp(found.cFileName + name_length - 4, ".ini") == 0) &&
                            (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        if (wanted && count < max_files) copy_bounded(names[count++], MAX_PATH, found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    qsort(names, static_cast<size_t>(count), sizeof names[0], [](const void* a, const void* b) {
        return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
    });
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        char path[file_path_size];
        if (snprintf(path, sizeof path, "%s%s%s", folder, slash, names[i]) <
            static_cast<int>(sizeof path))
            ok = read_file_and_includes(state, path, site);
    }
    return ok;
}
#else
// The files of a folder that end in ".cnf", in name order.
int cnf_only(const dirent* entry) {
    size_t length = strlen(entry->d_name);
    return length > 4 && strcmp(entry->d_name + length - 4, ".cnf") == 0;
}

int by_name(const dirent** a, const dirent** b) {
    return strcmp((*a)->d_name, (*b)->d_name);
}

bool read_folder(reading* state, const char* folder, const include_site* site) {
    dirent** names = nullptr;
    int count = scandir(folder, &names, cnf_only, by_name);
    if (count < 0) return true; // no such folder: nothing to read, as for a file
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        char path[file_path_size];
        struct stat info;
        const size_t length = strlen(folder);
        const char* slash = length > 0 && folder[length - 1] == '/' ? "" : "/";
        if (ok &&
            snprintf(path, sizeof path, "%s%s%s", folder, slash, names[i]->d_name) <
                static_cast<int>(sizeof path) &&
            stat(path, &info) == 0 && S_ISREG(info.st_mode))
            ok = read_file_and_includes(state, path, site);
        free(names[i]);
    }
    free(names);
    return ok;
}
#endif

// Whether the value of an option may be shown in a message: not a text,
// which may be a password or a connection string holding one.
bool value_is_shown(const char* key) {
    const known_option* option = find_option(key);
    return option != nullptr && option->kind != value_kind::text &&
           option->kind != value_kind::command && option->kind != value_kind::refused;
}

// The lines of one open file.
bool read_lines(reading* state, FILE* file, const char* path) {
    option_file_reader reader = {false, false};
    char text[option_line_size];
    unsigned int line_number = 0;
    bool line_ended = true;
    while (fgets(text, sizeof text, file) != nullptr) {
        // A cut line goes on as a line of its own.
        if (line_ended) ++line_number;
        size_t length = strlen(text);
        line_ended = length > 0 && text[length - 1] == '\n';
        option_line line;
        bool unknown = false;
        const char* reason = nullptr;
        option_step step = read_option_line(&reader, state->settings, state->store, text, &line,
                                            &unknown, &reason);
        if (unknown) {
            char warning[1024];
            snprintf(warning, sizeof warning, "%s line %u: unknown option '%s', ignored", path,
                     line_number, line.text);
            output_message(warning);
        }
        if (step == option_step::refused) {
            if (line.kind != option_line_kind::option)
                snprintf(state->problem, state->problem_size, "%s line %u: %s", path, line_number,
                         reason);
            else if (line.value != nullptr && value_is_shown(line.text))
                snprintf(state->problem, state->problem_size, "%s line %u: %s=%.200s: %s", path,
                         line_number, line.text, line.value, reason);
            else
                snprintf(state->problem, state->problem_size, "%s line %u: %s: %s", path,
                         line_number, line.text, reason);
            return false;
        }
        if (step != option_step::include && step != option_step::include_dir) continue;
        const include_site site = {path, line_number,
                                   step == option_step::include ? "!include" : "!includedir"};
        bool ok = step == option_step::include ? read_file_and_includes(state, line.text, &site)
                                               : read_folder(state, line.text, &site);
        if (!ok) return false;
    }
    return true;
}

// One file, and what it includes. One that cannot be opened is skipped, as
// is one that others may change (with a warning).
bool read_file_and_includes(reading* state, const char* path, const include_site* site) {
    FILE* file = fopen(path, "r");
    if (file == nullptr) return true;
    open_file identity;
    if (!identify_file(file, &identity)) {
        fclose(file);
        return true;
    }
    for (int i = 0; i < state->depth; ++i)
        if (state->stack[i].device == identity.device && state->stack[i].inode == identity.inode) {
            fclose(file);
            return stop_at(state, path, site, "the file is included from within itself");
        }
    if (state->depth > max_include_depth) {
        fclose(file);
        return stop_at(state, path, site, "includes nest deeper than 16 levels");
    }
    if (state->files >= max_files) {
        fclose(file);
        return stop_at(state, path, site, "more than 256 option files");
    }
    if (others_may_write(path)) {
        fclose(file);
        char warning[file_path_size + 100];
        snprintf(warning, sizeof warning,
                 "%s: others may change this file or a folder above it; ignored", path);
        output_message(warning);
        return true;
    }
    ++state->files;
    state->stack[state->depth++] = identity;
    bool ok = read_lines(state, file, path);
    --state->depth;
    fclose(file);
    return ok;
}

#ifndef _WIN32
// A folder that others may write, and that lets them rename what is not theirs.
bool folder_open_to_others(const char* folder) {
    struct stat info;
    if (stat(folder, &info) != 0) return false;
    return (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) == 0;
}

// The folders above an absolute path, from its own folder up to "/".
bool folders_open_to_others(const char* path) {
    if (path[0] != '/') return false;
    char folder[file_path_size];
    if (!copy_bounded(folder, sizeof folder, path)) return true;
    for (;;) {
        char* slash = strrchr(folder, '/');
        if (slash == nullptr) return false;
        if (slash == folder) return folder_open_to_others("/");
        *slash = '\0';
        if (folder_open_to_others(folder)) return true;
    }
}
#endif

// What the run read, for every handle it sets up.
option_store run_store;
bool run_store_read = false;

} // namespace

bool tls_required(const security_settings* settings) {
    return settings->ssl == option_flag::on || settings->tls_options ||
           settings->verify_server_cert == option_flag::on;
}

bool tls_wanted(const security_settings* settings) {
    return settings->ssl != option_flag::off || tls_required(settings);
}

option_line parse_option_line(char* line) {
    option_line result = {option_line_kind::nothing, nullptr, nullptr};
    char* at = skip_leading_spaces(line);
    // The library skips a line that starts with a quote.
    if (*at == '\0' || *at == '#' || *at == ';' || *at == '"' || *at == '\'') return result;
    if (*at == '!') {
        if (strncmp(at, "!includedir ", 12) == 0) {
            result.text = directive_path(at + 12);
            if (result.text != nullptr) result.kind = option_line_kind::include_dir;
        } else if (strncmp(at, "!include ", 9) == 0) {
            result.text = directive_path(at + 9);
            if (result.text != nullptr) result.kind = option_line_kind::include;
        }
        return result;
    }
    if (*at == '[') {
        char* close = strchr(at, ']');
        if (close == nullptr) {
            result.kind = option_line_kind::broken;
            return result;
        }
        *close = '\0';
        strip_trailing_spaces(at + 1);
        result.kind = option_line_kind::group;
        result.text = at + 1;
        return result;
    }
    char* equals = strchr(at, '=');
    char* value = nullptr;
    if (equals != nullptr) {
        *equals = '\0';
        value = trim_spaces(equals + 1);
        unquote(value);
        if (*value == '\0') value = nullptr;
    }
    strip_trailing_spaces(at);
    if (*at == '\0') return result;
    for (char* c = at; *c != '\0'; ++c)
        if (*c == '_') *c = '-';
    result.kind = option_line_kind::option;
    result.text = at;
    result.value = value;
    return result;
}

bool group_is_read(const char* name) {
    return strcmp(name, "client") == 0 || strcmp(name, "client-server") == 0 ||
           strcmp(name, "client-mariadb") == 0 || strcmp(name, "mysql") == 0;
}

option_verdict apply_option(security_settings* settings, option_store* store, const char* key,
                            const char* value, const char** reason) {
    *reason = nullptr;
    const known_option* option = find_option(key);
    if (option == nullptr) return option_verdict::unknown;
    bool on = false;
    unsigned long long number = 0;
    const char* text = nullptr;
    switch (option->kind) {
    case value_kind::refused:
        *reason = option->why;
        return option_verdict::refused;
    case value_kind::command:
        if (value == nullptr) {
            *reason = "give the statement to run";
            return option_verdict::refused;
        }
        text = value;
        break;
    case value_kind::text:
        text = value;
        break;
    case value_kind::on_switch:
    case value_kind::set_if_on:
    case value_kind::infile_switch:
        if (!read_switch(value, &on)) {
            *reason = "write 1 or 0, on or off, true or false, yes or no";
            return option_verdict::refused;
        }
        number = on ? 1 : 0;
        if (option->role == option_role::disable_local_infile) number = on ? 0 : 1;
        break;
    case value_kind::uint_number:
    case value_kind::byte_number:
    case value_kind::size_number:
        if (!read_number(value, option->kind == value_kind::size_number, &number) ||
            number < option->low || number > option->high) {
            *reason = number_reason(option);
            return option_verdict::refused;
        }
        break;
    case value_kind::protocol:
        if (!read_protocol(value, &number)) {
            *reason = number_reason(option);
            return option_verdict::refused;
        }
        break;
    }
    if (store != nullptr && option->library_option != no_library_option &&
        !store_value(store, option, text, number)) {
        *reason = "more settings than sqlcon keeps (256 options, 64 KiB of text)";
        return option_verdict::refused;
    }
    if (option->role == option_role::restricted_auth && value != nullptr &&
        strlen(value) >= sizeof settings->restricted_auth) {
        *reason = "a list of methods longer than 255 bytes";
        return option_verdict::refused;
    }
    record_role(settings, option->role, on, value);
    if (option->role == option_role::read_timeout)
        settings->read_timeout = static_cast<unsigned int>(number);
    if (option->role == option_role::write_timeout)
        settings->write_timeout = static_cast<unsigned int>(number);
    return option_verdict::taken;
}

const char* apply_option_store(MYSQL* handle, const option_store* store) {
    for (size_t i = 0; i < store->count; ++i) {
        const option_value& entry = store->entries[i];
        const known_option& option = known_options[entry.option];
        const mysql_option id = static_cast<mysql_option>(option.library_option);
        const char* text = entry.has_text ? store->texts + entry.text : nullptr;
        const my_bool flag = entry.value != 0 ? 1 : 0;
        const unsigned int small = static_cast<unsigned int>(entry.value);
        const size_t size = static_cast<size_t>(entry.value);
        const unsigned char byte = static_cast<unsigned char>(entry.value);
        int failed = 0;
        switch (option.kind) {
        case value_kind::text:
        case value_kind::command:
            failed = mysql_optionsv(handle, id, text);
            break;
        case value_kind::on_switch:
            failed = mysql_optionsv(handle, id, &flag);
            break;
        case value_kind::set_if_on:
            if (flag != 0) failed = mysql_optionsv(handle, id, &flag);
            break;
        case value_kind::infile_switch:
        case value_kind::uint_number:
        case value_kind::protocol:
            failed = mysql_optionsv(handle, id, &small);
            break;
        case value_kind::size_number:
            failed = mysql_optionsv(handle, id, &size);
            break;
        case value_kind::byte_number:
            failed = mysql_optionsv(handle, id, &byte);
            break;
        case value_kind::refused:
            break;
        }
        if (failed != 0) return option.name;
    }
    return nullptr;
}

option_step read_option_line(option_file_reader* reader, security_settings* settings,
                             option_store* store, char* text, option_line* line, bool* unknown,
                             const char** reason) {
    *unknown = false;
    *reason = nullptr;
    *line = parse_option_line(text);
    switch (line->kind) {
    case option_line_kind::nothing:
        return option_step::next;
    case option_line_kind::broken:
        *reason = "a group header without its ']'";
        return option_step::refused;
    case option_line_kind::group:
        reader->in_group = true;
        reader->group_is_read = group_is_read(line->text);
        return option_step::next;
    case option_line_kind::include:
        return option_step::include;
    case option_line_kind::include_dir:
        return option_step::include_dir;
    case option_line_kind::option:
        if (!reader->in_group) {
            *reason = "an option before any group header";
            return option_step::refused;
        }
        if (!reader->group_is_read) return option_step::next;
        switch (apply_option(settings, store, line->text, line->value, reason)) {
        case option_verdict::taken:
            return option_step::next;
        case option_verdict::unknown:
            *unknown = true;
            return option_step::next;
        case option_verdict::refused:
            return option_step::refused;
        }
    }
    return option_step::next;
}

#ifdef _WIN32
// Who may change a file is kept in its access list on Windows, which the
// client library does not look at either; no file is left out for it.
bool others_may_write(const char*) {
    return false;
}
#else
bool others_may_write(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return false;
    if ((info.st_mode & S_IWOTH) != 0) return true;
    if (folders_open_to_others(path)) return true;
    // Through links too: the folders above the file itself.
    char real[file_path_size];
    if (realpath(path, real) == nullptr) return false;
    return folders_open_to_others(real);
}
#endif

bool read_option_file(security_settings* settings, option_store* store, const char* path,
                      char* problem, size_t problem_size) {
    reading state = {settings, store, problem, problem_size, {}, 0, 0};
    return read_file_and_includes(&state, path, nullptr);
}

#ifdef _WIN32
// The places the library reads on Windows, in its order: my.ini and then
// my.cnf in the system's Windows folder, the Windows folder, C:\\, the
// program's own folder and MARIADB_HOME (or else MYSQL_HOME). A folder named
// twice is read once. There is no file in the user's home folder.
bool read_option_files(security_settings* settings, char* problem, size_t problem_size) {
    *settings = security_settings{};
    run_store.count = 0;
    run_store.text_used = 0;
    constexpr int most_folders = 5;
    static char folders[most_folders][file_path_size];
    int count = 0;
    auto add = [&](const char* folder) {
        if (folder == nullptr || *folder == '\0' || count == most_folders) return;
        for (int i = 0; i < count; ++i)
            if (_stricmp(folders[i], folder) == 0) return;
        if (copy_bounded(folders[count], file_path_size, folder)) ++count;
    };
    char found[file_path_size];
    UINT length = GetSystemWindowsDirectoryA(found, sizeof found);
    if (length > 0 && length < sizeof found) add(found);
    length = GetWindowsDirectoryA(found, sizeof found);
    if (length > 0 && length < sizeof found) add(found);
    add("C:");
    const DWORD module_length = GetModuleFileNameA(nullptr, found, sizeof found);
    if (module_length > 0 && module_length < sizeof found) {
        if (char* slash = strrchr(found, '\\')) {
            *slash = '\0';
            add(found);
        }
    }
    const char* home = getenv("MARIADB_HOME");
    if (home == nullptr) home = getenv("MYSQL_HOME");
    add(home);
    for (int i = 0; i < count; ++i)
        for (const char* name : {"my.ini", "my.cnf"}) {
            char file[file_path_size];
            if (snprintf(file, sizeof file, "%s\\%s", folders[i], name) >=
                static_cast<int>(sizeof file))
                continue;
            if (!read_option_file(settings, &run_store, file, problem, problem_size)) return false;
        }
    run_store_read = true;
    return true;
}
#else
bool read_option_files(security_settings* settings, char* problem, size_t problem_size) {
    *settings = security_settings{};
    run_store.count = 0;
    run_store.text_used = 0;
    char home_file[file_path_size];
    const char* files[4] = {"/etc/my.cnf", "/etc/mysql/my.cnf", nullptr, nullptr};
    const char* home = getenv("MARIADB_HOME");
    if (home == nullptr) home = getenv("MYSQL_HOME");
    char folder_file[file_path_size];
    if (home != nullptr && snprintf(folder_file, sizeof folder_file, "%s/my.cnf", home) <
                               static_cast<int>(file_path_size))
        files[2] = folder_file;
    home = getenv("HOME");
    if (home != nullptr && snprintf(home_file, sizeof home_file, "%s/.my.cnf", home) <
                               static_cast<int>(file_path_size))
        files[3] = home_file;
    for (const char* file : files)
        if (file != nullptr && !read_option_file(settings, &run_store, file, problem, problem_size))
            return false;
    run_store_read = true;
    return true;
}
#endif

const char* apply_option_files(MYSQL* handle) {
    if (!run_store_read || apply_option_store(handle, &run_store) == nullptr) return nullptr;
    return "the client library refused a setting of the option files";
}
