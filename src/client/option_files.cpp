#include "client/option_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/text.h"

namespace {

// Includes nest at most this deep, and no more files than this are read: a
// file that includes itself ends there. Settings read twice change nothing.
constexpr int max_include_depth = 16;
constexpr int max_files = 64;
constexpr size_t path_size = 4096;

bool is_space(char c) {
    return is_white_space(static_cast<unsigned char>(c));
}

char* skip_spaces(char* text) {
    while (is_space(*text))
        ++text;
    return text;
}

void strip_end(char* text) {
    size_t length = strlen(text);
    while (length > 0 && is_space(text[length - 1]))
        text[--length] = '\0';
}

// Resolves one pair of quotes and the escapes in place.
void unquote(char* value) {
    char* from = value;
    char* end = value + strlen(value);
    if (*from == '"' || *from == '\'') {
        char quote = *from++;
        if (end > from && end[-1] == quote) --end;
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

// "1", "-1", "0 # on" and so on: the leading number as the library reads it.
bool parse_flag(const char* value, option_flag* flag) {
    if (value == nullptr) {
        *flag = option_flag::on;
        return true;
    }
    const char* at = value;
    while (is_space(*at))
        ++at;
    if (*at == '+' || *at == '-') ++at;
    if (*at < '0' || *at > '9') return false;
    bool nonzero = false;
    for (; *at >= '0' && *at <= '9'; ++at)
        nonzero = nonzero || *at != '0';
    *flag = nonzero ? option_flag::on : option_flag::off;
    return true;
}

constexpr const char* tls_keys[] = {"ssl-ca",     "ssl-capath", "ssl-cert",   "ssl-key",
                                    "ssl-cipher", "ssl-crl",    "tls-version"};

// The files of one reading: how many were opened, to bound a cycle of includes.
struct reading {
    security_settings* settings;
    char* problem;
    size_t problem_size;
    int files;
};

bool read_file(reading* state, const char* path, int depth);

// An include path: the rest of the line after the directive and one space.
const char* directive_path(char* rest) {
    strip_end(rest);
    return *rest != '\0' && !is_space(*rest) ? rest : nullptr;
}

bool read_file(reading* state, const char* path, int depth) {
    if (depth > max_include_depth || state->files >= max_files) return true;
    FILE* file = fopen(path, "r");
    if (file == nullptr) return true; // the library skips what it cannot open
    ++state->files;
    option_file_reader reader = {false, false};
    char text[option_line_size];
    unsigned int line_number = 0;
    bool ok = true;
    bool line_ended = true;
    while (ok && fgets(text, sizeof text, file) != nullptr) {
        // A cut line goes on as a line of its own, as the library reads it.
        if (line_ended) ++line_number;
        size_t length = strlen(text);
        line_ended = length > 0 && text[length - 1] == '\n';
        char include_path[path_size];
        option_line line;
        switch (read_option_line(&reader, state->settings, text, &line)) {
        case option_step::next:
            break;
        case option_step::stop_file:
            fclose(file);
            return true;
        case option_step::include:
            ok = read_file(state, line.text, depth + 1);
            break;
        case option_step::include_dir:
            if (snprintf(include_path, sizeof include_path, "%s/my.cnf", line.text) <
                static_cast<int>(sizeof include_path))
                ok = read_file(state, include_path, depth + 1);
            break;
        case option_step::refused:
            snprintf(state->problem, state->problem_size,
                     "%s line %u: %s=%s: write 1 or 0, as the client library reads a number here",
                     path, line_number, line.text, line.value);
            ok = false;
            break;
        }
    }
    fclose(file);
    return ok;
}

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
    char* at = skip_spaces(line);
    if (*at == '\0' || *at == '#' || *at == ';') return result;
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
        result.kind = option_line_kind::group;
        result.text = at + 1;
        return result;
    }
    char* equals = strchr(at, '=');
    char* value = nullptr;
    if (equals != nullptr) {
        *equals = '\0';
        value = skip_spaces(equals + 1);
        strip_end(value);
        unquote(value);
        if (*value == '\0') value = nullptr;
    }
    strip_end(at);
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

bool apply_option(security_settings* settings, const char* key, const char* value) {
    option_flag* flag = nullptr;
    if (strcmp(key, "ssl") == 0 || strcmp(key, "ssl-enforce") == 0)
        flag = &settings->ssl;
    else if (strcmp(key, "ssl-verify-server-cert") == 0)
        flag = &settings->verify_server_cert;
    else if (strcmp(key, "enable-cleartext-plugin") == 0)
        flag = &settings->cleartext_plugin;
    else if (strcmp(key, "local-infile") == 0)
        flag = &settings->local_infile;
    if (flag != nullptr) return parse_flag(value, flag);
    if (strcmp(key, "server-public-key-path") == 0) settings->server_public_key = value != nullptr;
    for (const char* tls_key : tls_keys)
        if (strcmp(key, tls_key) == 0) settings->tls_options = true;
    return true;
}

option_step read_option_line(option_file_reader* reader, security_settings* settings, char* text,
                             option_line* line) {
    *line = parse_option_line(text);
    switch (line->kind) {
    case option_line_kind::nothing:
        return option_step::next;
    case option_line_kind::broken:
        return option_step::stop_file;
    case option_line_kind::group:
        reader->in_group = true;
        reader->group_is_read = group_is_read(line->text);
        return option_step::next;
    case option_line_kind::include:
        return option_step::include;
    case option_line_kind::include_dir:
        return option_step::include_dir;
    case option_line_kind::option:
        if (!reader->in_group) return option_step::stop_file;
        if (!reader->group_is_read) return option_step::next;
        return apply_option(settings, line->text, line->value) ? option_step::next
                                                               : option_step::refused;
    }
    return option_step::next;
}

bool read_option_file(security_settings* settings, const char* path, char* problem,
                      size_t problem_size) {
    reading state = {settings, problem, problem_size, 0};
    return read_file(&state, path, 0);
}

bool read_option_files(security_settings* settings, char* problem, size_t problem_size) {
    *settings = security_settings{};
    char home_file[path_size];
    const char* files[4] = {"/etc/my.cnf", "/etc/mysql/my.cnf", nullptr, nullptr};
    const char* home = getenv("MARIADB_HOME");
    if (home == nullptr) home = getenv("MYSQL_HOME");
    char folder_file[path_size];
    if (home != nullptr &&
        snprintf(folder_file, sizeof folder_file, "%s/my.cnf", home) < static_cast<int>(path_size))
        files[2] = folder_file;
    home = getenv("HOME");
    if (home != nullptr &&
        snprintf(home_file, sizeof home_file, "%s/.my.cnf", home) < static_cast<int>(path_size))
        files[3] = home_file;
    for (const char* file : files)
        if (file != nullptr && !read_option_file(settings, file, problem, problem_size))
            return false;
    return true;
}
