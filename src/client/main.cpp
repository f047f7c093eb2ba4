// sqlcon: a small text-console client for MySQL and MariaDB servers.
#include <mysql.h>

#include "client/command_loop.h"
#include "client/connect.h"
#include "console/output.h"
#include "platform/terminal.h"

namespace {

MYSQL connection; // the one connection of the run

} // namespace

int main(int argc, char** argv) {
    output_init_stdout();
    terminal_install_guards();
    connect_to_server(&connection);
    command_loop(&connection, argc, argv);
    mysql_close(&connection);
    return 0;
}
