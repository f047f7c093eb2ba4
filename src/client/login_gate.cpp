#include "client/login_gate.h"

#include <errmsg.h>

#include <cstdio>
#include <cstring>

#include "client/auth_plugin_layout.h"
#include "client/error_report.h"
#include "console/text.h"

const char login_gate_name[] = "sqlcon_gate";

namespace {

// The key of the gate's state among the handle's user data.
char user_data_key[] = "sqlcon login gate";

// A restriction list that no method name passes: the library refuses every
// method asked for after the gate has refused one.
constexpr const char nothing_runs[] = "";

// What mysql_net_read_packet returns when it could not read a packet.
constexpr unsigned long read_failed = static_cast<unsigned int>(-1);

// The library's answers to caching_sha2_password's scrambled password.
constexpr unsigned char full_authentication_required = 4;
constexpr unsigned char public_key_request = 2;

bool gate_registered = false; // the gate is one of the library's methods

bool is(const char* name, const char* method) {
    return strcmp(name, method) == 0;
}

void refuse_login(login_gate* gate, MYSQL* connection, unsigned int number, const char* text) {
    gate->refusal_number = number;
    copy_bounded(gate->refusal, sizeof gate->refusal, text);
    set_plugin_error(connection, number, text);
}

void refuse_method(login_gate* gate, MYSQL* connection, const char* method, const char* reason) {
    char text[sizeof gate->refusal];
    snprintf(text, sizeof text, "Plugin %.64s could not be loaded: %s", method, reason);
    refuse_login(gate, connection, CR_AUTH_PLUGIN_CANNOT_LOAD, text);
}

bool string_option_set(MYSQL* connection, mysql_option option) {
    const char* value = nullptr;
    return mysql_get_optionv(connection, option, &value) == 0 && value != nullptr &&
           value[0] != '\0';
}

// TLS material that makes the library itself ask for TLS, from wherever it
// came: such a connection must be encrypted.
bool library_holds_tls_material(MYSQL* connection) {
    const mysql_option material[] = {
        MYSQL_OPT_SSL_KEY,     MYSQL_OPT_SSL_CERT,   MYSQL_OPT_SSL_CA,
        MYSQL_OPT_SSL_CAPATH,  MYSQL_OPT_SSL_CIPHER, MYSQL_OPT_SSL_CRL,
        MYSQL_OPT_SSL_CRLPATH, MARIADB_OPT_SSL_FP,   MARIADB_OPT_SSL_FP_LIST,
    };
    for (mysql_option option : material)
        if (string_option_set(connection, option)) return true;
    my_bool verify = 0;
    return mysql_get_optionv(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) == 0 &&
           verify != 0;
}

bool library_uses_tls(MYSQL* connection) {
    my_bool enforce = 0;
    mysql_get_optionv(connection, MYSQL_OPT_SSL_ENFORCE, &enforce);
    return enforce != 0 || library_holds_tls_material(connection);
}

// ---- caching_sha2_password without TLS: the library's plugin, watched ----

// Stands between the library's plugin and the connection: hands it the
// server's first data, forwards the rest, and stops the exchange where it
// would reveal the password.
struct watching_vio {
    MYSQL_PLUGIN_VIO vio; // what the plugin is given; first, so that it casts back
    MYSQL_PLUGIN_VIO* inner;
    MYSQL* connection;
    login_gate* gate;
    unsigned char* first; // the data of the server's request for the method, handed out once
    int first_length;
    bool full_authentication; // the server asked for the password itself
};

int watched_read(MYSQL_PLUGIN_VIO* vio, unsigned char** buffer) {
    watching_vio* watch = reinterpret_cast<watching_vio*>(vio);
    if (watch->first != nullptr) {
        *buffer = watch->first;
        watch->first = nullptr;
        return watch->first_length;
    }
    // Read past the library's own reader, which would send an empty packet
    // first: the method already has its data.
    unsigned long length = mysql_net_read_packet(watch->connection);
    if (length == read_failed) return -1;
    unsigned char* packet = watch->connection->net.read_pos;
    // Another method asked for in the middle of this one: not followed.
    if (length > 0 && packet[0] == 254) return -1;
    // The server escapes a leading 254 or 255 of a method's data with a 1.
    if (length > 0 && packet[0] == 1) {
        ++packet;
        --length;
    }
    if (length == 1 && packet[0] == full_authentication_required) {
        watch->full_authentication = true;
        if (!watch->gate->pinned_key) {
            refuse_method(watch->gate, watch->connection, "caching_sha2_password",
                          "its full authentication would reveal the password without TLS "
                          "(server-public-key-path names the server's key)");
            return -1;
        }
    }
    *buffer = packet;
    return static_cast<int>(length);
}

int watched_write(MYSQL_PLUGIN_VIO* vio, const unsigned char* packet, int length) {
    watching_vio* watch = reinterpret_cast<watching_vio*>(vio);
    // The pinned key could not be read: the plugin asks for the server's own,
    // which proves nothing without TLS.
    if (watch->full_authentication && length == 1 && packet[0] == public_key_request) {
        refuse_method(watch->gate, watch->connection, "caching_sha2_password",
                      "the key named by server-public-key-path cannot be read, and the "
                      "server's own key is not trusted without TLS");
        return 1;
    }
    return watch->inner->write_packet(watch->inner, packet, length);
}

void watched_info(MYSQL_PLUGIN_VIO* vio, MYSQL_PLUGIN_VIO_INFO* info) {
    watching_vio* watch = reinterpret_cast<watching_vio*>(vio);
    watch->inner->info(watch->inner, info);
}

int run_watched(MYSQL_PLUGIN_VIO* vio, MYSQL* connection, login_gate* gate, unsigned char* data,
                int length) {
    auto* method = reinterpret_cast<authentication_plugin*>(
        mysql_client_find_plugin(connection, "caching_sha2_password", authentication_plugin_type));
    if (method == nullptr) return CR_ERROR; // the library's report stays
    watching_vio watch{
        {watched_read, watched_write, watched_info}, vio, connection, gate, data, length, false};
    int result = method->authenticate_user(&watch.vio, connection);
    if (gate->refusal[0] != '\0') {
        // The plugin's own report would hide why.
        set_plugin_error(connection, gate->refusal_number, gate->refusal);
        return CR_ERROR;
    }
    return result;
}

// ---- The gate ----

void set_restriction(MYSQL* connection, const char* allowed) {
    mysql_optionsv(connection, MARIADB_OPT_RESTRICTED_AUTH, const_cast<char*>(allowed));
}

int run_gate(MYSQL_PLUGIN_VIO* vio, MYSQL* connection) {
    login_gate* gate = nullptr;
    if (mysql_get_optionv(connection, MARIADB_OPT_USERDATA, user_data_key, &gate) != 0 ||
        gate == nullptr) {
        set_plugin_error(connection, CR_UNKNOWN_ERROR, "the login gate has no state");
        return CR_ERROR;
    }
    gate->ran = true;
    const bool offered = (connection->server_capabilities & CLIENT_SSL) != 0;
    const bool required = gate->tls_required || library_holds_tls_material(connection);
    if (required && !offered) {
        refuse_login(gate, connection, CR_SSL_CONNECTION_ERROR, tls_required_text);
        return CR_ERROR;
    }
    gate->tls = offered && library_uses_tls(connection);
    // The key the library's caching_sha2_password encrypts to, when one is named.
    gate->pinned_key = string_option_set(connection, MYSQL_SERVER_PUBLIC_KEY);
    // Without TLS the library must not take the connection for secure: its
    // methods send the password in clear on a secure one.
    if (!gate->tls) {
        const my_bool off = 0;
        if (mysql_optionsv(connection, MYSQL_OPT_SSL_ENFORCE, &off) != 0) {
            set_plugin_error(connection, CR_UNKNOWN_ERROR, "the client library refused TLS off");
            return CR_ERROR;
        }
    }
    // The first read sends the login (over TLS when it is used) with an empty
    // answer; the server then names the account's method.
    unsigned char* packet = nullptr;
    int length = vio->read_packet(vio, &packet);
    if (length >= 0) return CR_OK_HANDSHAKE_COMPLETE; // taken without a method, or refused
    if (packet == nullptr || packet[0] != 254) return CR_ERROR; // the library's report stays
    // The library reads a lone 254 as the pre-4.1 method; the name it
    // carries is zero-terminated by the library's reader.
    const char* name = reinterpret_cast<const char*>(packet + 1);
    if (name[0] == '\0') name = "mysql_old_password";
    gate_rules rules{gate->tls, gate->cleartext_allowed, gate->pinned_key, gate->terminal,
                     gate->restricted};
    switch (judge_method(name, &rules)) {
    case method_verdict::run:
        // Only this method, named exactly, may follow; over TLS any, or those
        // the option files list.
        set_restriction(connection, !gate->tls ? name
                                    : gate->restricted != nullptr && gate->restricted[0] != '\0'
                                        ? gate->restricted
                                        : nullptr);
        return CR_OK_HANDSHAKE_COMPLETE;
    case method_verdict::run_fast_only: {
        set_restriction(connection, nothing_runs);
        unsigned char* data = packet + 1 + strlen(name) + 1;
        // A scramble holds no zero byte; the library ends the packet with one.
        int data_length = static_cast<int>(strlen(reinterpret_cast<char*>(data))) + 1;
        return run_watched(vio, connection, gate, data, data_length);
    }
    case method_verdict::refused:
        if (is(name, "mysql_clear_password"))
            refuse_method(gate, connection, name,
                          "it would send the password without TLS (enable-cleartext-plugin "
                          "allows it)");
        else
            refuse_method(gate, connection, name, "it would reveal the password without TLS");
        break;
    case method_verdict::no_terminal:
        refuse_method(gate, connection, name, "its questions are answered only at a terminal");
        break;
    case method_verdict::not_listed:
        refuse_method(gate, connection, name, "the option files' restricted-auth does not name it");
        break;
    }
    // The library follows a request for another method even after an error:
    // a list that no name passes makes it refuse instead.
    set_restriction(connection, nothing_runs);
    return CR_OK_HANDSHAKE_COMPLETE;
}

authentication_plugin gate_plugin =
    sqlcon_plugin(login_gate_name,
                  "Decides TLS and the authentication method before the login is sent", run_gate);

} // namespace

void set_plugin_error(MYSQL* connection, unsigned int number, const char* text) {
    connection->net.last_errno = number;
    copy_bounded(connection->net.last_error, sizeof connection->net.last_error, text);
    copy_bounded(connection->net.sqlstate, sizeof connection->net.sqlstate, "HY000");
}

// Whether `name` stands in the comma-separated `list` (white space around
// the names ignored).
static bool listed(const char* name, const char* list) {
    const size_t length = strlen(name);
    const char* at = list;
    while (*at != '\0') {
        while (*at == ' ' || *at == '\t' || *at == ',')
            ++at;
        const char* end = at;
        while (*end != '\0' && *end != ',')
            ++end;
        const char* last = end;
        while (last > at && (last[-1] == ' ' || last[-1] == '\t'))
            --last;
        if (static_cast<size_t>(last - at) == length && strncmp(at, name, length) == 0) return true;
        at = end;
    }
    return false;
}

method_verdict judge_method(const char* name, const gate_rules* rules) {
    if (rules->restricted != nullptr && rules->restricted[0] != '\0' &&
        !listed(name, rules->restricted))
        return method_verdict::not_listed;
    if (is(name, "dialog") && !rules->terminal) return method_verdict::no_terminal;
    if (rules->tls) return method_verdict::run;
    // Challenge and response: the password never leaves.
    if (is(name, "mysql_native_password") || is(name, "client_ed25519")) return method_verdict::run;
    if (is(name, "caching_sha2_password")) return method_verdict::run_fast_only;
    if (is(name, "mysql_clear_password"))
        return rules->cleartext_allowed ? method_verdict::run : method_verdict::refused;
    return method_verdict::refused;
}

bool install_login_gate(MYSQL* handle) {
    return register_once(handle, &gate_plugin, &gate_registered) &&
           mysql_optionsv(handle, MYSQL_DEFAULT_AUTH, login_gate_name) == 0 &&
           mysql_optionsv(handle, MARIADB_OPT_RESTRICTED_AUTH, login_gate_name) == 0;
}

const login_gate* login_gate_of(MYSQL* handle) {
    login_gate* gate = nullptr;
    if (mysql_get_optionv(handle, MARIADB_OPT_USERDATA, user_data_key, &gate) != 0) return nullptr;
    return gate;
}

bool attach_login_gate(MYSQL* handle, login_gate* gate) {
    gate->ran = false;
    gate->tls = false;
    gate->refusal_number = 0;
    gate->refusal[0] = '\0';
    return mysql_optionsv(handle, MARIADB_OPT_USERDATA, user_data_key, gate) == 0;
}

bool login_gate_report(const login_gate* gate, unsigned int number, error_report* report) {
    if (gate->refusal[0] != '\0') {
        set_error_report(report, gate->refusal_number, gate->refusal);
        return true;
    }
    // Only the gate passes the first restriction list: a server that names no
    // method has the library try one of its own, which the list refuses.
    if (!gate->ran && number == CR_PLUGIN_NOT_ALLOWED) {
        set_error_report(report, CR_AUTH_PLUGIN_CANNOT_LOAD,
                         "the server does not announce plugin authentication: the login cannot "
                         "be checked before it is sent, and nothing of it was sent");
        return true;
    }
    return false;
}
