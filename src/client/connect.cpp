#include "client/connect.h"

#include <errmsg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/cleartext_guard.h"
#include "client/local_infile.h"
#include "client/login_gate.h"
#include "client/option_files.h"
#include "console/line_input.h"
#include "console/output.h"
#include "console/pause.h"
#include "console/text.h"
#include "platform/terminal.h"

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
// may be edited at a terminal but never enter the history.
void read_answer(const char* prompt, char* answer, bool hidden) {
    line_read line;
    if (hidden) {
        output_text(prompt);
        line = read_line_hidden(answer, answer_size);
    } else {
        line = read_line_prompted(prompt, answer, answer_size, false);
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
// through the login gate: false with the report in `failure`, the handle
// closed. Safe beside the main thread: it only reads what start-up wrote.
// `terminal`: dialog questions may be asked at the terminal.
bool connect_with_answers(MYSQL* handle, bool terminal, error_report* failure) {
    login_gate gate{};
    gate.tls_required = tls_required(&settings);
    gate.cleartext_allowed = settings.cleartext_plugin == option_flag::on;
    gate.terminal = terminal;
    if (!attach_login_gate(handle, &gate)) {
        set_error_report(failure, CR_UNKNOWN_ERROR, "the client library refused the login gate");
        mysql_close(handle);
        return false;
    }
    // An empty answer lets the option files' value apply, the password's too.
    const char* given_password = password[0] != '\0' ? password : nullptr;
    if (mysql_real_connect(handle, host, user, given_password, nullptr,
                           static_cast<unsigned int>(port), nullptr, 0) == nullptr) {
        capture_error(handle, "mysql_real_connect", failure);
        login_gate_report(&gate, failure->number, failure);
        mysql_close(handle);
        return false;
    }
    // Whatever the library read, no login goes past the gate: the gate ran,
    // or the connection is not used.
    if (!gate.ran) {
        set_error_report(failure, CR_AUTH_PLUGIN_CANNOT_LOAD,
                         "the login did not pass sqlcon's checks (an option file names another "
                         "default-auth)");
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
    const char* refused = set_option(handle, MYSQL_READ_DEFAULT_GROUP, "mysql",
                                     "the client library refused the option group");
    if (refused == nullptr)
        refused = set_option(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout,
                             "the client library refused the connect timeout");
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
    if (refused == nullptr && !install_login_gate(handle))
        refused = "the client library refused the login gate";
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
    if (!connect_with_answers(connection, stdin_is_terminal(), &failure)) {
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
    // Off the main thread nothing may be asked at the terminal.
    return connect_with_answers(connection, false, failure);
}
