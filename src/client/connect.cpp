#include "client/connect.h"

#include <errmsg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cleartext_guard.h"
#include "client/local_infile.h"
#include "client/option_files.h"
#include "console/line_input.h"
#include "console/output.h"
#include "console/pause.h"
#include "console/text.h"

namespace {

constexpr size_t answer_size = 64;

// Connecting, TLS included, waits no longer unless the option files set
// connect-timeout: the library reads them after this is set.
constexpr unsigned int default_connect_timeout = 30; // seconds

// Capability bits 0 to 13 have names; bits above are never listed.
constexpr unsigned int named_capabilities = 14;

// Names of the capability bits, indexed by bit number.
constexpr const char* capability_names[named_capabilities] = {
    "CLIENT_LONG_PASSWORD",  "CLIENT_FOUND_ROWS",   "CLIENT_LONG_FLAG",   "CLIENT_CONNECT_WITH_DB",
    "CLIENT_NO_SCHEMA",      "CLIENT_COMPRESS",     "CLIENT_ODBC",        "CLIENT_LOCAL_FILES",
    "CLIENT_IGNORE_SPACE",   "CLIENT_CHANGE_USER",  "CLIENT_INTERACTIVE", "CLIENT_SSL",
    "CLIENT_IGNORE_SIGPIPE", "CLIENT_TRANSACTIONS",
};

// The four answers. The library copies what it needs while connecting.
char host[answer_size];
char port_text[answer_size];
char user[answer_size];
char password[answer_size];
int port = 0; // read from port_text; 0 is the library's default

bool connection_open = false; // connected, and not closed since

// What the option files ask of TLS, the clear-text plugin and LOAD DATA LOCAL;
// read once, so that every connection of the run gets the same.
security_settings settings;
bool settings_read = false;

void wipe_password() {
    explicit_bzero(password, sizeof password);
}

// An answer that cannot be read stays empty and start-up goes on. The answers
// may be edited at a terminal but never enter the history. Ctrl+D on an empty
// answer at a terminal ends the run there, with status 0 as the end of a
// script does.
void read_answer(const char* prompt, char* answer, bool hidden) {
    line_read line = hidden ? read_line_hidden(prompt, answer, answer_size)
                            : read_line_prompted(prompt, answer, answer_size, false);
    if (line.ended && line_input_interactive()) {
        // The shell's prompt then starts on a line of its own.
        if (!hidden) output_char('\n');
        exit(output_finish(0));
    }
    if (line.too_long) output_message("answer longer than 63 bytes, cut");
}

bool read_settings() {
    if (settings_read) return true;
    char problem[1024];
    if (!read_option_files(&settings, problem, sizeof problem)) {
        output_message(problem);
        return false;
    }
    settings_read = true;
    return true;
}

// Null when the library took the option; else what it refused.
const char* set_option(MYSQL* handle, mysql_option option, const void* value, const char* refused) {
    return mysql_options(handle, option, value) == 0 ? nullptr : refused;
}

// Connects a handle that configure_connection set up with the four answers,
// and makes the check the library does not: false with the report in
// `failure`, the handle closed. Safe beside the main thread: it only reads
// what start-up wrote.
bool connect_with_answers(MYSQL* handle, error_report* failure) {
    // An empty answer lets the option files' value apply, the password's too.
    const char* given_password = password[0] != '\0' ? password : nullptr;
    if (mysql_real_connect(handle, host, user, given_password, nullptr,
                           static_cast<unsigned int>(port), nullptr, 0) == nullptr) {
        capture_error(handle, "mysql_real_connect", failure);
        mysql_close(handle);
        return false;
    }
    // The library went on in plain text: TLS was asked for without
    // verification, and the server did not offer it.
    if (tls_required(&settings) && mysql_get_ssl_cipher(handle) == nullptr) {
        set_error_report(failure, CR_SSL_CONNECTION_ERROR, tls_required_text);
        close_wiping_password(handle);
        return false;
    }
    return true;
}

} // namespace

void print_capabilities(unsigned long capabilities) {
    output_text("\nServer Capabilites\n");
    for (unsigned int bit = 0; bit < named_capabilities; ++bit) {
        if ((capabilities >> bit) & 1) {
            output_text(capability_names[bit]);
            output_char('\n');
        }
    }
}

const char* configure_connection(MYSQL* handle) {
    if (mysql_init(handle) == nullptr) return "cannot set up the client library";
    const my_bool on = 1;
    const unsigned int timeout = default_connect_timeout;
    const unsigned int local_infile = settings.local_infile == option_flag::on ? 1 : 0;
    const char* refused = set_option(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout,
                                     "the client library refused the connect timeout");
    // What the option files hold; sqlcon's own TLS and LOAD DATA LOCAL settings follow.
    if (refused == nullptr) refused = apply_option_files(handle);
    if (refused == nullptr)
        refused = set_option(handle, MYSQL_OPT_LOCAL_INFILE, &local_infile,
                             "the client library refused the LOAD DATA LOCAL setting");
    // TLS whenever the server offers it. Only verification makes the library
    // refuse a server without TLS; a requirement without it is checked once
    // connected.
    if (refused == nullptr && tls_wanted(&settings))
        refused = set_option(handle, MYSQL_OPT_SSL_ENFORCE, &on, "the client library refused TLS");
    if (refused == nullptr && settings.verify_server_cert == option_flag::on)
        refused = set_option(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on,
                             "the client library refused ssl-verify-server-cert");
    if (refused == nullptr && !install_cleartext_guard(handle))
        refused = "the client library refused the guard of the clear-text password plugin";
    if (refused != nullptr) {
        mysql_close(handle);
        return refused;
    }
    // A file goes only to a statement that names it, and never while LOAD
    // DATA LOCAL is off, whatever the library makes of the option files.
    install_local_infile_guard(handle);
    return nullptr;
}

bool connect_to_server(MYSQL* connection) {
    atexit(wipe_password);
    // An option file that cannot be used stops the run before a password is asked for.
    if (!read_settings()) return false;
    // Decided once, for every connection of the run.
    allow_local_infile(settings.local_infile == option_flag::on);
    allow_cleartext_without_tls(settings.cleartext_plugin == option_flag::on);
    read_answer("Connect to: ", host, false);
    read_answer("Server port: ", port_text, false);
    port = scan_port(port_text);
    read_answer("User: ", user, false);
    read_answer("Password: ", password, true);

    // Nothing is sent once standard output has failed.
    if (output_failed()) {
        wipe_password();
        return false;
    }
    if (const char* failed = configure_connection(connection)) {
        output_message(failed);
        wipe_password();
        return false;
    }
    error_report failure;
    if (!connect_with_answers(connection, &failure)) {
        wipe_password();
        print_error_report(&failure);
        wait_key_and_exit(1);
    }
    connection_open = true;
    // An option file may ask the library to reconnect; a silent reconnect would
    // lose the session's variables and transaction behind the operator's back.
    // Set after connecting, as the option files are read while connecting.
    my_bool reconnect = 0;
    if (mysql_options(connection, MYSQL_OPT_RECONNECT, &reconnect) != 0) {
        output_message("the client library refused to switch off reconnecting");
        close_connection(connection);
        return false;
    }
    print_capabilities(connection->server_capabilities);
    output_text("\nUse 'help' for more info\n");
    output_text("Use 'convert' for enabling conversion of data\n");
    return true;
}

void close_wiping_password(MYSQL* handle) {
    if (handle->passwd != nullptr) explicit_bzero(handle->passwd, strlen(handle->passwd));
    mysql_close(handle);
}

bool connection_is_open() {
    return connection_open;
}

void close_connection(MYSQL* connection) {
    if (!connection_open) return;
    connection_open = false;
    close_wiping_password(connection);
}

bool open_second_connection(MYSQL* connection, error_report* failure) {
    set_error_report(failure, 0, "");
    if (const char* failed = configure_connection(connection)) {
        set_error_report(failure, CR_UNKNOWN_ERROR, failed);
        return false;
    }
    return connect_with_answers(connection, failure);
}
