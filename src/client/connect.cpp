#include "client/connect.h"

#include "client/error_report.h"
#include "console/line_input.h"
#include "console/output.h"
#include "console/pause.h"
#include "console/text.h"

namespace {

constexpr size_t answer_size = 64;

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

bool connection_open = false; // connected, and not closed since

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

bool connect_to_server(MYSQL* connection) {
    // An answer that cannot be read stays empty and start-up goes on.
    output_text("Connect to: ");
    read_line(host, answer_size);
    output_text("Server port: ");
    read_line(port_text, answer_size);
    int port = scan_port(port_text);
    output_text("User: ");
    read_line(user, answer_size);
    output_text("Password: ");
    read_line_hidden(password, answer_size);

    // Nothing is sent once standard output has failed.
    if (output_failed()) return false;

    if (mysql_init(connection) == nullptr) {
        output_message("cannot set up the client library");
        return false;
    }
    if (mysql_options(connection, MYSQL_READ_DEFAULT_GROUP, "mysql") != 0) {
        output_message("the client library refused the option group");
        mysql_close(connection);
        return false;
    }
    if (mysql_real_connect(connection, host, user, password, nullptr,
                           static_cast<unsigned int>(port), nullptr, 0) == nullptr) {
        print_error(connection);
        mysql_close(connection);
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

void close_connection(MYSQL* connection) {
    if (!connection_open) return;
    connection_open = false;
    mysql_close(connection);
}
