#include "client/connect.h"

#include "client/commands.h"
#include "client/error_report.h"
#include "console/line_input.h"
#include "console/output.h"
#include "console/pause.h"

namespace {

constexpr size_t answer_size = 64;

// Names of the capability bits, indexed by bit number.
constexpr const char* capability_names[14] = {
    "CLIENT_LONG_PASSWORD",  "CLIENT_FOUND_ROWS",   "CLIENT_LONG_FLAG",   "CLIENT_CONNECT_WITH_DB",
    "CLIENT_NO_SCHEMA",      "CLIENT_COMPRESS",     "CLIENT_ODBC",        "CLIENT_LOCAL_FILES",
    "CLIENT_IGNORE_SPACE",   "CLIENT_CHANGE_USER",  "CLIENT_INTERACTIVE", "CLIENT_SSL",
    "CLIENT_IGNORE_SIGPIPE", "CLIENT_TRANSACTIONS",
};

// The answers live as long as the process: the library may keep pointers to them.
char host[answer_size];
char port_text[answer_size];
char user[answer_size];
char password[answer_size];

} // namespace

void print_capabilities(unsigned long capabilities) {
    output_text("\nServer Capabilites\n");
    for (unsigned int bit = 0; bit < 14; ++bit) {
        if ((capabilities >> bit) & 1) {
            output_text(capability_names[bit]);
            output_char('\n');
        }
    }
}

void connect_to_server(MYSQL* connection) {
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

    mysql_init(connection);
    mysql_options(connection, MYSQL_READ_DEFAULT_GROUP, "mysql");
    if (mysql_real_connect(connection, host, user, password, nullptr,
                           static_cast<unsigned int>(port), nullptr, 0) == nullptr) {
        print_error(connection);
        wait_key_and_exit(1);
    }
    // An option file may ask the library to reconnect; a silent reconnect would
    // lose the session's variables and transaction behind the operator's back.
    // Set after connecting, as the option files are read while connecting.
    my_bool reconnect = 0;
    mysql_options(connection, MYSQL_OPT_RECONNECT, &reconnect);
    print_capabilities(connection->server_capabilities);
    output_text("\nUse 'help' for more info\n");
    output_text("Use 'convert' for enabling conversion of data\n");
}
