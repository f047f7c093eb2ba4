#include "client/cleartext_guard.h"

#include <errmsg.h>

#include <cstdio>
#include <cstring>

#include "client/auth_plugin_layout.h"
#include "client/login_gate.h"

namespace {

bool guard_registered = false; // the clear-text guard is one of the library's methods

int send_password_in_clear(MYSQL_PLUGIN_VIO* vio, MYSQL* connection) {
    // What the option files allow comes with the login's own state.
    const login_gate* gate = login_gate_of(connection);
    const bool allowed_without_tls = gate != nullptr && gate->cleartext_allowed;
    if (mysql_get_ssl_cipher(connection) == nullptr && !allowed_without_tls) {
        set_plugin_error(connection, CR_AUTH_PLUGIN_CANNOT_LOAD,
                         "Plugin mysql_clear_password could not be loaded: it would send the "
                         "password without TLS (enable-cleartext-plugin allows it)");
        return CR_ERROR;
    }
    // The password as the library holds it, with its terminating zero byte.
    const char* password = connection->passwd != nullptr ? connection->passwd : "";
    int length = static_cast<int>(strlen(password)) + 1;
    if (vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password), length) != 0)
        return CR_ERROR;
    return CR_OK;
}

authentication_plugin guard =
    sqlcon_plugin("mysql_clear_password",
                  "Clear-text password, sent only over TLS unless enable-cleartext-plugin",
                  send_password_in_clear);

} // namespace

bool install_cleartext_guard(MYSQL* connection) {
    return register_once(connection, &guard, &guard_registered);
}
