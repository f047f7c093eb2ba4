#include "client/connect.h"

#include <errmsg.h>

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

// Every option a connection of the run is set up with, for the main
// connection and the short-lived one that stops a statement alike. Null when
// set up; else what failed, and the handle is closed. It reports nothing
// itself: the second connection is opened off the main thread.
const char* configure_connection(MYSQL* connection) {
    if (mysql_init(connection) == nullptr) return "cannot set up the client library";
    if (mysql_options(connection, MYSQL_READ_DEFAULT_GROUP, "mysql") != 0) {
        mysql_close(connection);
        return "the client library refused the option group";
    }
    return nullptr;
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

bool connect_to_server(MYSQL* connection) {
    // An answer that cannot be read stays empty and start-up goes on.
    // The answers may be edited at a terminal but never enter the history.
    read_line_prompted("Connect to: ", host, answer_size, false);
    read_line_prompted("Server port: ", port_text, answer_size, false);
    int port = scan_port(port_text);
    read_line_prompted("User: ", user, answer_size, false);
    output_text("Password: ");
    read_line_hidden(password, answer_size);

    // Nothing is sent once standard output has failed.
    if (output_failed()) return false;

    if (const char* failed = configure_connection(connection)) {
        output_message(failed);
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

bool open_second_connection(MYSQL* connection, error_report* failure) {
    failure->number = 0;
    failure->text[0] = '\0';
    if (const char* failed = configure_connection(connection)) {
        failure->number = CR_UNKNOWN_ERROR;
        copy_bounded(failure->text, sizeof failure->text, failed);
        return false;
    }
    if (mysql_real_connect(connection, host, user, password, nullptr,
                           static_cast<unsigned int>(scan_port(port_text)), nullptr, 0) != nullptr)
        return true;
    capture_error(connection, failure);
    mysql_close(connection);
    return false;
}
