#include "client/cleartext_guard.h"

#include <errmsg.h>

#include <cstdio>
#include <cstring>

#include "client/auth_plugin_layout.h"

namespace {

bool allowed_without_tls = false; // enable-cleartext-plugin in the option files
bool registered = false;

int send_password_in_clear(MYSQL_PLUGIN_VIO* vio, MYSQL* connection) {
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

void allow_cleartext_without_tls(bool allowed) {
    allowed_without_tls = allowed;
}

bool install_cleartext_guard(MYSQL* connection) {
    if (registered) return true;
    registered = mysql_client_register_plugin(
                     connection, reinterpret_cast<st_mysql_client_plugin*>(&guard)) != nullptr;
    return registered;
}
