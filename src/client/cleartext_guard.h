// The clear-text password plugin (mysql_clear_password), guarded: the password
// goes to the server in clear only when the option files allow it
// (enable-cleartext-plugin, as the connection's login holds it), with TLS or
// without: TLS that nobody verified gives it to whoever ends the TLS.
//
// The library loads that plugin from a file when a server asks for it; a plugin
// registered under the same name first is used instead, so it is this one.
#pragma once

#include <mysql.h>

// Registers the guard with the library, on the first call (the main
// connection's); later calls only read. False when the library refused it.
bool install_cleartext_guard(MYSQL* connection);
