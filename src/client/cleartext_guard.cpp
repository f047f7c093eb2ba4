#include "client/cleartext_guard.h"

#ifdef _WIN32
#include <windows.h> // the plugin header's HANDLE
#endif
#include <errmsg.h>
#include <mysql/plugin_auth.h>

#include <cstdio>
#include <cstring>

namespace {

// The library's layout of an authentication plugin; its own header for it
// (mysql/client_plugin.h) needs headers the package does not ship.
constexpr int authentication_plugin_type = 2;
constexpr unsigned int authentication_interface_version = 0x0100;

struct authentication_plugin {
    MYSQL_CLIENT_PLUGIN_HEADER
    int (*authenticate_user)(MYSQL_PLUGIN_VIO* vio, MYSQL* connection);
};

bool allowed_without_tls = false; // enable-cleartext-plugin in the option files
bool registered = false;

int send_password_in_clear(MYSQL_PLUGIN_VIO* vio, MYSQL* connection) {
    if (mysql_get_ssl_cipher(connection) == nullptr && !allowed_without_tls) {
        // The plugin interface's way to report: the error in the handle, then CR_ERROR.
        connection->net.last_errno = CR_AUTH_PLUGIN_CANNOT_LOAD;
        snprintf(connection->net.last_error, sizeof connection->net.last_error,
                 "Plugin mysql_clear_password could not be loaded: it would send the password "
                 "without TLS (enable-cleartext-plugin allows it)");
        snprintf(connection->net.sqlstate, sizeof connection->net.sqlstate, "HY000");
        return CR_ERROR;
    }
    // The password as the library holds it, with its terminating zero byte.
    const char* password = connection->passwd != nullptr ? connection->passwd : "";
    int length = static_cast<int>(strlen(password)) + 1;
    if (vio->write_packet(vio, reinterpret_cast<const unsigned char*>(password), length) != 0)
        return CR_ERROR;
    return CR_OK;
}

authentication_plugin guard = {
    authentication_plugin_type,
    authentication_interface_version,
    "mysql_clear_password",
    "sqlcon",
    "Clear-text password, sent only over TLS unless enable-cleartext-plugin",
    {1, 0, 0},
    "MIT",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    send_password_in_clear,
};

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
