#include "client/cleartext_guard.h"

#include <errmsg.h>

#include <cstdio>
#include <cstring>

#include "client/auth_plugin_layout.h"
#include "client/login_gate.h"

namespace {

bool guard_registered = false; // the clear-text guard is one of the library's methods

int send_password_in_clear(MYSQL_PLUGIN_VIO* vio, MYSQL* connection) {
    // The login gate has judged already; this holds whatever led here: only
    // the user's enable-cleartext-plugin lets the password go in clear.
    const login_state* login = login_of(connection);
    if (login == nullptr || !login->judge.rules.cleartext_allowed) {
        set_plugin_error(connection, CR_AUTH_PLUGIN_CANNOT_LOAD,
                         "Plugin mysql_clear_password could not be loaded: it would send the "
                         "password in clear (enable-cleartext-plugin allows it)");
        return CR_ERROR;
    }
    // The password as the library holds it, with its terminating zero byte.
    const char* password = connection->passwd != nullptr ? connection->passwd : "";
    int length = static_cast<int>(strlen(password)) + 1;
    if (vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password), length) != 0)
        return CR_ERROR;
    return CR_OK;
}

authentication_plugin guard = sqlcon_plugin(
    "mysql_clear_password", "Clear-text password, sent only with enable-cleartext-plugin",
    send_password_in_clear);

} // namespace

bool install_cleartext_guard(MYSQL* connection) {
    return register_once(connection, &guard, &guard_registered);
}
