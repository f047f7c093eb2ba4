#include "client/option_table.h"

#include <climits>
#include <cstring>
#include <strings.h>

#include "client/option_grammar.h"
#include "console/text.h"

#undef TEXT // windows.h's, through mysql.h: not this file's table macro

namespace {

/* === The options sqlcon and the client library know === */

// How a value is read and handed to the library.
enum class value_kind : unsigned char {
    text,          // a string, empty when written so; none when bare
    command,       // a string that must be there and not be empty (init-command)
    on_switch,     // 0/1, on/off...; a my_bool
    set_if_on,     // a switch the library can only turn on: handed over only when on
    infile_switch, // a switch handed over as an unsigned int (LOAD DATA LOCAL)
    uint_number,   // a decimal number in [low, high]; an unsigned int
    size_number,   // a number with an optional K, M or G; a size_t
    byte_number,   // a number in [low, high]; an unsigned char
    protocol,      // tcp, socket, pipe, memory or default; an unsigned int
    mode_word,     // DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY (ssl-mode)
    refused,       // known, and never taken: `why` says what to do instead
};

// What the option tells sqlcon's own decisions.
enum class option_role : unsigned char {
    none,
    ssl,                  // a TLS switch: required, or with 0 turned off
    tls,                  // a TLS setting: requires TLS
    tls_ca,               // a certificate authority: requires TLS, and checks the chain
    tls_mode,             // ssl-mode
    read_timeout,         // the longest wait for the server's answer
    write_timeout,        // the longest wait for the server to take what is sent
    verify,               // certificate and host name checked
    cleartext,            // clear-text password without TLS
    local_infile,         // LOAD DATA LOCAL
    disable_local_infile, // LOAD DATA LOCAL off when on
    public_key,           // the server's RSA key, pinned
    restricted_auth,      // the methods the login gate lets run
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
#define CA_TEXT(name, option)                                                                      \
    { name, option, value_kind::text, option_role::tls_ca, 0, 0, nullptr }
#define SWITCH(name, option)                                                                       \
    { name, option, value_kind::on_switch, option_role::none, 0, 1, nullptr }
#define FLAG(name, option)                                                                         \
    { name, option, value_kind::set_if_on, option_role::none, 0, 1, nullptr }

// Every name of the library's own option reader, under the same names,
// MySQL's (ssl-mode, read-timeout, write-timeout) and sqlcon's own (ssl,
// enable-cleartext-plugin, server-public-key-path).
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
    {"max-allowed-packet", MYSQL_OPT_MAX_ALLOWED_PACKET, value_kind::size_number, option_role::none,
     1024, max_packet, nullptr},
    {"read-timeout", MYSQL_OPT_READ_TIMEOUT, value_kind::uint_number, option_role::read_timeout, 0,
     max_uint, nullptr},
    {"write-timeout", MYSQL_OPT_WRITE_TIMEOUT, value_kind::uint_number, option_role::write_timeout,
     0, max_uint, nullptr},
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
    {"ssl-mode", no_library_option, value_kind::mode_word, option_role::tls_mode, 0, 0, nullptr},
    {"ssl", no_library_option, value_kind::on_switch, option_role::ssl, 0, 1, nullptr},
    {"ssl-enforce", MYSQL_OPT_SSL_ENFORCE, value_kind::on_switch, option_role::ssl, 0, 1, nullptr},
    {"tls-enforce", MYSQL_OPT_SSL_ENFORCE, value_kind::on_switch, option_role::ssl, 0, 1, nullptr},
    {"ssl-verify-server-cert", MYSQL_OPT_SSL_VERIFY_SERVER_CERT, value_kind::on_switch,
     option_role::verify, 0, 1, nullptr},
    {"tls-verify-peer", MYSQL_OPT_SSL_VERIFY_SERVER_CERT, value_kind::on_switch,
     option_role::verify, 0, 1, nullptr},
    CA_TEXT("ssl-ca", MYSQL_OPT_SSL_CA),
    CA_TEXT("tls-ca", MYSQL_OPT_SSL_CA),
    CA_TEXT("ssl-capath", MYSQL_OPT_SSL_CAPATH),
    CA_TEXT("tls-capath", MYSQL_OPT_SSL_CAPATH),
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
#undef CA_TEXT
#undef SWITCH
#undef FLAG

const known_option* find_option(const char* name) {
    for (const known_option& option : known_options)
        if (strcmp(option.name, name) == 0) return &option;
    return nullptr;
}

bool is_switch(const known_option* option) {
    return option->kind == value_kind::on_switch || option->kind == value_kind::set_if_on ||
           option->kind == value_kind::infile_switch;
}

handed_as handed_as_of(value_kind kind) {
    switch (kind) {
    case value_kind::command:
        return handed_as::command;
    case value_kind::on_switch:
        return handed_as::flag;
    case value_kind::set_if_on:
        return handed_as::flag_if_on;
    case value_kind::infile_switch:
    case value_kind::uint_number:
    case value_kind::protocol:
        return handed_as::unsigned_int;
    case value_kind::size_number:
        return handed_as::size;
    case value_kind::byte_number:
        return handed_as::byte;
    case value_kind::text:
    case value_kind::mode_word:
    case value_kind::refused:
        break;
    }
    return handed_as::text;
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

bool read_tls_mode(const char* value, tls_mode* mode) {
    static const char* const names[] = {"DISABLED", "PREFERRED", "REQUIRED", "VERIFY_CA",
                                        "VERIFY_IDENTITY"};
    static const tls_mode modes[] = {tls_mode::disabled, tls_mode::preferred, tls_mode::required,
                                     tls_mode::verify_ca, tls_mode::verify_identity};
    for (size_t i = 0; i < 5; ++i)
        if (value != nullptr && same_word(value, names[i])) {
            *mode = modes[i];
            return true;
        }
    return false;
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
    return "write a number of seconds from 0 to 4294967295 (0: no limit)";
}

void record_role(security_settings* settings, const known_option* option, bool on,
                 unsigned long long number, tls_mode mode, const char* text) {
    const option_flag flag = on ? option_flag::on : option_flag::off;
    switch (option->role) {
    case option_role::none:
        break;
    case option_role::ssl:
        settings->ssl = flag;
        break;
    case option_role::tls_ca:
        settings->ca_given = true;
        settings->tls_options = true;
        break;
    case option_role::tls:
        settings->tls_options = true;
        break;
    case option_role::tls_mode:
        settings->ssl_mode = mode;
        break;
    case option_role::read_timeout:
        settings->read_timeout = static_cast<unsigned int>(number);
        break;
    case option_role::write_timeout:
        settings->write_timeout = static_cast<unsigned int>(number);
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
        // An empty name pins no key.
        settings->server_public_key = text != nullptr && text[0] != '\0';
        break;
    case option_role::restricted_auth:
        copy_bounded(settings->restricted_auth, sizeof settings->restricted_auth, text);
        break;
    }
}

/* === Names as the tools read them === */

bool starts_with(const char* text, const char* start) {
    return strncmp(text, start, strlen(start)) == 0;
}

// A name of a TLS setting, in any case: one sqlcon does not know is never ignored.
bool names_tls(const char* name) {
    return strncasecmp(name, "ssl", 3) == 0 || strncasecmp(name, "tls", 3) == 0;
}

// The prefixes the tools put before a switch: the switch's name after
// them, and whether they turn it on.
struct switch_prefix {
    const char* prefix;
    bool on;
};
constexpr switch_prefix switch_prefixes[] = {
    {"skip-", false}, {"disable-", false}, {"enable-", true}};

// Whether `name` is the start of a longer known name, which the tools take
// for the whole name (*several: of more than one option's).
bool abbreviates(const char* name, bool* several) {
    const known_option* found = nullptr;
    for (const known_option& option : known_options) {
        if (!starts_with(option.name, name) || option.name[strlen(name)] == '\0') continue;
        if (found != nullptr && found->library_option != option.library_option) *several = true;
        if (found == nullptr) found = &option;
    }
    return found != nullptr;
}

// The checks of one known option and its value.
option_verdict take_option(security_settings* settings, option_store* store,
                           const known_option* option, const char* value, const char** reason) {
    bool on = false;
    unsigned long long number = 0;
    tls_mode mode = tls_mode::unset;
    const char* text = nullptr;
    switch (option->kind) {
    case value_kind::refused:
        *reason = option->why;
        return option_verdict::refused;
    case value_kind::command:
        if (value == nullptr || value[0] == '\0') {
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
    case value_kind::mode_word:
        if (!read_tls_mode(value, &mode)) {
            *reason = "write DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY";
            return option_verdict::refused;
        }
        break;
    }
    if (option->role == option_role::restricted_auth) {
        if (value == nullptr || value[0] == '\0') {
            *reason = "name the login methods that may run";
            return option_verdict::refused;
        }
        if (strlen(value) >= sizeof settings->restricted_auth) {
            *reason = "a list of methods longer than 255 bytes";
            return option_verdict::refused;
        }
    }
    if (store != nullptr && option->library_option != no_library_option &&
        !store_option(store, option->library_option, handed_as_of(option->kind), option->name, text,
                      number)) {
        *reason = "more settings than sqlcon keeps (256 options, 64 KiB of text)";
        return option_verdict::refused;
    }
    record_role(settings, option, on, number, mode, value);
    return option_verdict::taken;
}

// The table's entry for a name as written: "_" read as "-", and "loose-"
// taken away (*loose then true).
const known_option* known_name(const char* key, char* name, size_t size, bool* loose) {
    copy_bounded(name, size, key);
    for (char* at = name; *at != '\0'; ++at)
        if (*at == '_') *at = '-';
    *loose = starts_with(name, "loose-");
    if (*loose) memmove(name, name + 6, strlen(name + 6) + 1);
    return find_option(name);
}

} // namespace

bool tls_required(const security_settings* settings) {
    return settings->ssl == option_flag::on || settings->tls_options ||
           settings->verify_server_cert == option_flag::on;
}

bool tls_wanted(const security_settings* settings) {
    return settings->ssl != option_flag::off || tls_required(settings);
}

const char* settle_tls_policy(security_settings* settings) {
    switch (settings->ssl_mode) {
    case tls_mode::unset:
        break;
    case tls_mode::disabled:
        if (settings->ssl == option_flag::unset) settings->ssl = option_flag::off;
        break;
    case tls_mode::preferred:
        if (settings->ssl == option_flag::off) settings->ssl = option_flag::unset;
        break;
    case tls_mode::verify_identity:
        settings->verify_server_cert = option_flag::on;
        [[fallthrough]];
    case tls_mode::verify_ca:
        if (!settings->ca_given)
            return "ssl-mode VERIFY_CA and VERIFY_IDENTITY check the server's certificate "
                   "against a certificate authority: name it with ssl-ca or ssl-capath";
        [[fallthrough]];
    case tls_mode::required:
        settings->ssl = option_flag::on;
        break;
    }
    return nullptr;
}

option_verdict apply_option(security_settings* settings, option_store* store, const char* key,
                            const char* value, const char** reason) {
    *reason = nullptr;
    char name[option_piece_size + 1];
    bool loose = false;
    if (const known_option* option = known_name(key, name, sizeof name, &loose))
        return take_option(settings, store, option, value, reason);
    // A switch behind "skip-", "disable-" or "enable-" takes no value.
    const char* bare = name;
    for (const switch_prefix& prefix : switch_prefixes) {
        if (!starts_with(name, prefix.prefix)) continue;
        bare = name + strlen(prefix.prefix);
        const known_option* option = find_option(bare);
        if (option == nullptr || !is_switch(option)) break;
        if (value != nullptr) {
            *reason = "a switch after skip-, disable- or enable- takes no value";
            return option_verdict::refused;
        }
        return take_option(settings, store, option, prefix.on ? "1" : "0", reason);
    }
    const char* tls_name = starts_with(bare, "maximum-") ? bare + 8 : bare;
    if (names_tls(tls_name)) {
        *reason = "a TLS setting sqlcon does not know: a security setting is never ignored";
        return option_verdict::refused;
    }
    bool several = false;
    if (abbreviates(name, &several) || (bare != name && abbreviates(bare, &several))) {
        *reason = several ? "the start of several options' names: write the whole name"
                          : "the start of an option's name, which the server's tools take for "
                            "the whole name: write the whole name";
        return option_verdict::refused;
    }
    return loose ? option_verdict::ignored : option_verdict::unknown;
}

bool option_value_may_be_shown(const char* key) {
    char name[option_piece_size + 1];
    bool loose = false;
    const known_option* option = known_name(key, name, sizeof name, &loose);
    return option != nullptr && option->kind != value_kind::text &&
           option->kind != value_kind::command && option->kind != value_kind::refused;
}
