#include "client/connection_setup.h"

#include <errmsg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/cleartext_guard.h"
#include "client/connection_waits.h"
#include "client/dialog_questions.h"
#include "client/login_gate.h"
#include "console/output.h"
#include "platform/socket_control.h"
#include "platform/socket_wait.h"

namespace {

// Connecting, TLS included, waits no longer unless the option files set
// connect-timeout: their settings are applied after this one.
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

// Null when the library took the option; else what it refused.
const char* set_option(MYSQL* handle, mysql_option option, const void* value, const char* refused) {
    return mysql_options(handle, option, value) == 0 ? nullptr : refused;
}

// mysql_close, and the one option the library never frees itself.
void release_handle(MYSQL* handle) {
    mysql_optionsv(handle, MYSQL_SERVER_PUBLIC_KEY, nullptr);
    mysql_close(handle);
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

const char* configure_connection(MYSQL* handle, const security_settings* settings,
                                 local_infile_guard* infile) {
    if (mysql_init(handle) == nullptr) return "cannot set up the client library";
    const my_bool on = 1;
    const unsigned int timeout = default_connect_timeout;
    const unsigned int local_infile = settings->local_infile == option_flag::on ? 1 : 0;
    const char* refused = set_option(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout,
                                     "the client library refused the connect timeout");
    // What the option files hold; sqlcon's own TLS, LOAD DATA LOCAL and login
    // settings follow, so they win.
    if (refused == nullptr) refused = apply_option_files(handle);
    if (refused == nullptr)
        refused = set_option(handle, MYSQL_OPT_LOCAL_INFILE, &local_infile,
                             "the client library refused the LOAD DATA LOCAL setting");
    // An option file may ask the library to reconnect; a silent reconnect
    // would lose the session's variables and transaction behind the
    // operator's back.
    const my_bool off = 0;
    if (refused == nullptr)
        refused = set_option(handle, MYSQL_OPT_RECONNECT, &off,
                             "the client library refused to switch off reconnecting");
    // TLS whenever the server offers it; the login gate refuses a server
    // without it where it is required.
    if (refused == nullptr && tls_wanted(settings))
        refused = set_option(handle, MYSQL_OPT_SSL_ENFORCE, &on, "the client library refused TLS");
    if (refused == nullptr && settings->verify_server_cert == option_flag::on)
        refused = set_option(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on,
                             "the client library refused ssl-verify-server-cert");
    if (refused == nullptr && !install_connection_waits(handle))
        refused = "the client library refused sqlcon's waits on the connection";
    if (refused == nullptr && !install_login_gate(handle))
        refused = "the client library refused the login gate";
    if (refused == nullptr && !install_dialog_questions(handle))
        refused = "the client library refused sqlcon's dialog method";
    if (refused == nullptr && !install_cleartext_guard(handle))
        refused = "the client library refused the guard of the clear-text password plugin";
    if (refused != nullptr) {
        release_handle(handle);
        return refused;
    }
    // A file goes only to a statement that names it, and never while LOAD
    // DATA LOCAL is off, whatever the library makes of the option files.
    install_local_infile_guard(handle, infile, settings->local_infile == option_flag::on);
    return nullptr;
}

bool connect_with_answers(MYSQL* handle, const connection_view* view, bool terminal,
                          login_state* login, error_report* failure) {
    const security_settings* settings = view->settings;
    login_rules rules{};
    rules.tls_required = tls_required(settings);
    rules.cleartext_allowed = settings->cleartext_plugin == option_flag::on;
    rules.terminal = terminal;
    rules.restricted = settings->restricted_auth;
    const startup_answers* answers = view->answers;
    // An empty answer lets the option files' value apply, the password's too.
    // The options outlive a failure, so that release_handle frees them all.
    const char* given_password = answers->password[0] != '\0' ? answers->password : nullptr;
    // The connect timeout bounds the whole of connecting, every wait of it
    // together; 0 sets no limit, as for the library. A deadline the thread
    // already has (the stop of a statement has a short one) is kept when earlier.
    unsigned int timeout = 0;
    mysql_get_optionv(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    const int64_t outer = wait_deadline();
    const int64_t own = timeout != 0 ? monotonic_ms() + 1000 * static_cast<int64_t>(timeout) : 0;
    const int64_t limit = earlier_deadline(outer, own);
    const int64_t start = monotonic_ms();
    set_wait_deadline(limit);
    // As in the library, read-timeout and write-timeout apply once connected.
    set_wait_limits(0, 0);
    begin_login(login, handle, &rules);
    const bool connected = mysql_real_connect(handle, answers->host, answers->user, given_password,
                                              nullptr, static_cast<unsigned int>(answers->port),
                                              nullptr, CLIENT_REMEMBER_OPTIONS) != nullptr;
    end_login();
    const bool too_late = wait_deadline_passed();
    set_wait_deadline(outer);
    if (connected && !too_late) {
        set_wait_limits(view->settings->read_timeout, view->settings->write_timeout);
        // A peer that vanishes is found within about a minute; every wait
        // is one of sqlcon's own.
        const uint64_t socket = static_cast<uint64_t>(mysql_get_socket(handle));
        if (!socket_keep_alive(socket))
            output_warning("cannot set keepalive on the connection", errno);
        if (!socket_waits_in_callback(socket))
            output_warning("cannot wait for the connection in sqlcon's own waits", errno);
    }
    // A login that ended past the limit failed, whatever the library made of it.
    if (!connected || too_late) {
        capture_error(handle, "mysql_real_connect", failure);
        if (!login_report(login, failure) && too_late) {
            char text[sizeof failure->text];
            if (limit == own)
                snprintf(text, sizeof text,
                         "Lost connection to server: the login did not end within %u s "
                         "(connect-timeout sets this limit)",
                         timeout);
            else
                snprintf(text, sizeof text,
                         "Lost connection to server: the login did not end within %lld ms",
                         static_cast<long long>(limit - start));
            set_error_report(failure, CR_SERVER_LOST, text);
        }
        if (connected)
            close_wiping_password(handle);
        else
            release_handle(handle);
        return false;
    }
    if (!login_holds(login, handle, failure)) {
        close_wiping_password(handle);
        return false;
    }
    return true;
}

void close_wiping_password(MYSQL* handle) {
    if (handle->passwd != nullptr) explicit_bzero(handle->passwd, strlen(handle->passwd));
    release_handle(handle);
}

bool open_second_connection(MYSQL* handle, const connection_view* view, local_infile_guard* infile,
                            error_report* failure) {
    set_error_report(failure, 0, "");
    if (const char* failed = configure_connection(handle, view->settings, infile)) {
        set_error_report(failure, CR_UNKNOWN_ERROR, failed);
        return false;
    }
    // Off the main thread nothing may be asked at the terminal. The login's
    // state lives while it connects; nothing keeps its address.
    login_state login;
    return connect_with_answers(handle, view, false, &login, failure);
}
