#include "client/local_infile.h"

#include <errmsg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "console/text.h"

namespace {

// ---- The statement's own file name ----

const char* skip_blanks(const char* at) {
    for (;;) {
        while (is_white_space(static_cast<unsigned char>(*at)))
            ++at;
        if (at[0] != '/' || at[1] != '*') return at;
        const char* end = strstr(at + 2, "*/");
        if (end == nullptr) return nullptr;
        at = end + 2;
    }
}

// The keyword at `at`, in any case, ending there; null when it is not.
const char* keyword(const char* at, const char* word) {
    if (at == nullptr) return nullptr;
    for (; *word != '\0'; ++at, ++word) {
        char c = *at;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *word) return nullptr;
    }
    char next = *at;
    bool word_goes_on = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') ||
                        (next >= '0' && next <= '9') || next == '_' || next == '$';
    return word_goes_on ? nullptr : at;
}

char escaped_byte(char c) {
    switch (c) {
    case '0':
        return '\0';
    case 'b':
        return '\b';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'Z':
        return '\032';
    default:
        return c; // \\ \' \" and any other byte stand for themselves
    }
}

// ---- The file being sent ----

constexpr size_t name_size = 4096;

#ifdef _WIN32
constexpr int read_flags = O_RDONLY | O_BINARY; // the bytes as they are, no line-end rewriting
#else
constexpr int read_flags = O_RDONLY | O_CLOEXEC;
#endif

struct infile_state {
    bool turned_on;        // local-infile in the option files
    const char* statement; // the statement being run, or null
    int fd;                // the file being read, or -1
    int error_number;      // errno of the failure, or 0
    bool refused;          // the server asked for another file
    char name[name_size];  // the name the server asked for
};

infile_state state = {false, nullptr, -1, 0, false, {}};

int open_file(void** context, const char* requested, void* /*userdata*/) {
    *context = &state;
    state.fd = -1;
    state.error_number = 0;
    state.refused = false;
    copy_bounded(state.name, sizeof state.name, requested);
    if (!local_infile_may_send(state.turned_on, state.statement, requested)) {
        state.refused = true;
        return 1;
    }
    state.fd = open(requested, read_flags);
    if (state.fd < 0) {
        state.error_number = errno;
        return 1;
    }
    return 0;
}

// The library may call the other handlers without a successful open_file, its
// context unset; there is one file at a time, so they use the state itself.
int read_file(void* /*context*/, char* buffer, unsigned int length) {
    infile_state* file = &state;
    for (;;) {
        ssize_t n = read(file->fd, buffer, length);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        file->error_number = errno;
        return -1;
    }
}

void close_file(void* /*context*/) {
    infile_state* file = &state;
    if (file->fd >= 0) close(file->fd);
    file->fd = -1;
}

int describe_failure(void* /*context*/, char* message, unsigned int length) {
    infile_state* file = &state;
    if (file->refused && !file->turned_on) {
        snprintf(message, length,
                 "LOAD DATA LOCAL is off (local-infile=1 in an option file turns it on); "
                 "nothing was sent");
        return CR_UNKNOWN_ERROR;
    }
    if (file->refused) {
        snprintf(message, length,
                 "the server asked for the file '%s', which the statement does not name; "
                 "nothing was sent",
                 file->name);
        return CR_UNKNOWN_ERROR;
    }
    snprintf(message, length, "cannot read '%s': %s", file->name, strerror(file->error_number));
    return CR_UNKNOWN_ERROR;
}

} // namespace

bool local_infile_name(const char* statement, char* name, size_t size) {
    const char* at = keyword(skip_blanks(statement), "LOAD");
    at = keyword(at != nullptr ? skip_blanks(at) : nullptr, "DATA");
    if (at == nullptr) return false;
    at = skip_blanks(at);
    if (at == nullptr) return false;
    if (const char* after = keyword(at, "LOW_PRIORITY"))
        at = skip_blanks(after);
    else if (const char* after_concurrent = keyword(at, "CONCURRENT"))
        at = skip_blanks(after_concurrent);
    at = keyword(at, "LOCAL");
    at = keyword(at != nullptr ? skip_blanks(at) : nullptr, "INFILE");
    if (at == nullptr || (at = skip_blanks(at)) == nullptr) return false;
    const char quote = *at;
    if (quote != '\'' && quote != '"') return false;
    size_t used = 0;
    for (++at;; ++at) {
        char c = *at;
        if (c == '\0') return false;
        if (c == quote) {
            if (at[1] != quote) break; // a doubled quote stands for one
            ++at;
        } else if (c == '\\') {
            if (*++at == '\0') return false;
            // The server keeps the backslash of \% and \_ in a string.
            if (*at == '%' || *at == '_') {
                if (used + 1 >= size) return false;
                name[used++] = '\\';
            }
            c = escaped_byte(*at);
        }
        // A zero byte would end the name early: such a name is never sent.
        if (c == '\0' || used + 1 >= size) return false;
        name[used++] = c;
    }
    name[used] = '\0';
    return true;
}

bool local_infile_may_send(bool turned_on, const char* statement, const char* requested) {
    char named[name_size];
    return turned_on && statement != nullptr && local_infile_name(statement, named, sizeof named) &&
           strcmp(named, requested) == 0;
}

void allow_local_infile(bool turned_on) {
    state.turned_on = turned_on;
}

void install_local_infile_guard(MYSQL* connection) {
    mysql_set_local_infile_handler(connection, open_file, read_file, close_file, describe_failure,
                                   nullptr);
}

void local_infile_expect(const char* statement) {
    state.statement = statement;
}
