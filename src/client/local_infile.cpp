/*
 * Lets the client library send a local file only when the statement being run names that same
 * file. Installing the guard registers four handlers that share it as their state, and the caller
 * then sets the current statement before sending it. When the server requests a file, the open
 * handler parses that statement afresh and compares names before touching the file system. The
 * read, close and error handlers then work from the descriptor, error number and refusal flag left
 * in the guard.
 */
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
    // Null passes through, so a failure earlier in the chain of keywords carries on to the next
    // call.
    if (at == nullptr) return nullptr;
    // Only the statement's letters are folded, so `word` must be given in capitals.
    for (; *word != '\0'; ++at, ++word) {
        char c = *at;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != *word) return nullptr;
    }
    char next = *at;
    // Without this check, "LOCALE" would pass for LOCAL. A quote may follow directly, as in
    // INFILE'a.csv'.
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

int open_file(void** context, const char* requested, void* userdata) {
    local_infile_guard* guard = static_cast<local_infile_guard*>(userdata);
    *context = guard;
    guard->fd = -1;
    guard->error_number = 0;
    guard->refused = false;
    // Copied before the check, so that describe_failure can name the file after a refusal too.
    copy_bounded(guard->name, sizeof guard->name, requested);
    if (!local_infile_may_send(guard->turned_on, guard->statement, requested)) {
        guard->refused = true;
        return 1;
    }
    guard->fd = open(requested, O_RDONLY | O_CLOEXEC);
    if (guard->fd < 0) {
        guard->error_number = errno;
        return 1;
    }
    return 0;
}

// The context is the guard: open_file sets it before anything can fail.
int read_file(void* context, char* buffer, unsigned int length) {
    local_infile_guard* guard = static_cast<local_infile_guard*>(context);
    for (;;) {
        ssize_t n = read(guard->fd, buffer, length);
        if (n >= 0) return static_cast<int>(n);
        // A signal that interrupts the read is no failure; the same read is tried again.
        if (errno == EINTR) continue;
        guard->error_number = errno;
        return -1;
    }
}

void close_file(void* context) {
    local_infile_guard* guard = static_cast<local_infile_guard*>(context);
    if (guard == nullptr) return;
    if (guard->fd >= 0) close(guard->fd);
    // A second call then cannot close a descriptor number that has since been reused.
    guard->fd = -1;
}

int describe_failure(void* context, char* message, unsigned int length) {
    local_infile_guard* guard = static_cast<local_infile_guard*>(context);
    // Both refusals set the same flag, so the switch tells them apart.
    if (guard->refused && !guard->turned_on) {
        snprintf(message, length,
                 "LOAD DATA LOCAL is off (local-infile=1 in an option file turns it on); "
                 "nothing was sent");
        return CR_UNKNOWN_ERROR;
    }
    if (guard->refused) {
        snprintf(message, length,
                 "the server asked for the file '%s', which the statement does not name; "
                 "nothing was sent",
                 guard->name);
        return CR_UNKNOWN_ERROR;
    }
    snprintf(message, length, "cannot read '%s': %s", guard->name, strerror(guard->error_number));
    return CR_UNKNOWN_ERROR;
}

} // namespace

// `statement` must not be null. On false, `name` may hold an unterminated part of the name. Text
// after the closing quote is not examined.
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
            // For example, 'it''s' gives it's: the first quote of the pair is skipped and the
            // second is stored.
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
    // The checks on `used` kept one byte free for this terminator: a size of 4096 holds at most
    // 4095 bytes of name.
    name[used] = '\0';
    return true;
}

bool local_infile_may_send(bool turned_on, const char* statement, const char* requested) {
    char named[local_infile_name_size];
    // The names are compared byte for byte, without resolving paths: "./a.csv" does not match
    // "a.csv".
    return turned_on && statement != nullptr && local_infile_name(statement, named, sizeof named) &&
           strcmp(named, requested) == 0;
}

// The library keeps the guard's address, so the guard must outlive the handle's use of it.
// Requests are refused until local_infile_expect supplies a statement.
void install_local_infile_guard(MYSQL* connection, local_infile_guard* guard, bool turned_on) {
    guard->turned_on = turned_on;
    guard->statement = nullptr;
    guard->fd = -1;
    guard->error_number = 0;
    guard->refused = false;
    guard->name[0] = '\0';
    mysql_set_local_infile_handler(connection, open_file, read_file, close_file, describe_failure,
                                   guard);
}

void local_infile_expect(local_infile_guard* guard, const char* statement) {
    // Only the pointer is kept, so the text must stay valid and unchanged while the statement
    // runs.
    guard->statement = statement;
}
