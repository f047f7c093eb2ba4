// The library's layout of an authentication plugin; its own header for it
// (mysql/client_plugin.h) needs headers the package does not ship.
#pragma once

#ifdef _WIN32
#include <windows.h> // the plugin header's HANDLE
#endif
#include <mysql.h>
#include <mysql/plugin_auth.h>

constexpr int authentication_plugin_type = 2;
constexpr unsigned int authentication_interface_version = 0x0100;

struct authentication_plugin {
    MYSQL_CLIENT_PLUGIN_HEADER
    int (*authenticate_user)(MYSQL_PLUGIN_VIO* vio, MYSQL* connection);
};

// One of sqlcon's own methods, registered under `name`, that runs `authenticate`.
constexpr authentication_plugin sqlcon_plugin(const char* name, const char* description,
                                              int (*authenticate)(MYSQL_PLUGIN_VIO*, MYSQL*)) {
    return authentication_plugin{authentication_plugin_type,
                                 authentication_interface_version,
                                 name,
                                 "sqlcon",
                                 description,
                                 {1, 0, 0},
                                 "MIT",
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 authenticate};
}

// Registers `plugin` with the library on the first call; later calls only
// tell whether that worked.
inline bool register_once(MYSQL* handle, authentication_plugin* plugin, bool* registered) {
    if (!*registered)
        *registered = mysql_client_register_plugin(
                          handle, reinterpret_cast<st_mysql_client_plugin*>(plugin)) != nullptr;
    return *registered;
}

// The library's plugin I/O of a login (MCPVIO_EXT in Connector/C's
// plugins/auth/my_auth.c, 3.3). When a method returns CR_OK_HANDSHAKE_COMPLETE
// the library parses the OK at net.read_pos with the length its own reader
// recorded last; the login gate reads past that reader (which would first
// send an empty packet of its own), so it records the length itself, once it
// has checked that the handle, the running method and the count of answers
// written stand where this layout has them.
struct library_login_vio {
    MYSQL_PLUGIN_VIO vio;
    MYSQL* mysql;
    const authentication_plugin* plugin;
    const char* db;
    struct {
        unsigned char* pkt;
        unsigned int pkt_len;
    } cached_server_reply;
    unsigned int packets_read, packets_written;
    my_bool mysql_change_user;
    int last_read_packet_len;
};

// Leaves the error in the handle, the plugin interface's way to report one;
// the method then returns CR_ERROR.
void set_plugin_error(MYSQL* connection, unsigned int number, const char* text);
