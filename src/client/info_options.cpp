/*
 * Handles the command-line switches that only print a text, help and version, without opening a
 * connection. find_info_option sorts the arguments into an info_option, and print_info_option
 * writes the text for it and returns what output_finish gives. The help text is one literal joined
 * at compile time from pieces chosen per platform, so the switches it names have to be kept in
 * step with those find_info_option compares.
 */
#include "client/info_options.h"

#include <mysql.h>

#include <cstring>

#include "console/output.h"

#ifndef SQLCON_VERSION
#error "SQLCON_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

#ifdef _WIN32
// Windows' tools take /? for help too, and the zip holds the manual as text.
#define SQLCON_HELP_SWITCHES "--help | /? | --version"
// Ends in its verb because usage_text goes on with " options only as the sole argument."
#define SQLCON_OPTIONS "--help, /? and --version are"
#define SQLCON_WHERE_TO_READ                                                                       \
    "The manual: sqlcon-manual.txt beside sqlcon.exe. To report a problem, see\n"                  \
    "\"Reporting problems\" in README-windows.txt (or REPORTING BUGS in the manual).\n"
#else
#define SQLCON_HELP_SWITCHES "--help | --version"
#define SQLCON_OPTIONS "--help and --version are"
#define SQLCON_WHERE_TO_READ                                                                       \
    "The manual: man sqlcon. To report a problem, see \"Reporting problems\" in\n"                 \
    "the README (or REPORTING BUGS in the manual).\n"
#endif

// The SQLCON_ macros in here must stay plain string literals, since adjacent literals are what
// joins them to the text.
constexpr const char usage_text[] =
    "Usage: sqlcon [COMMAND]...\n"
    "       sqlcon " SQLCON_HELP_SWITCHES "\n"
    "\n"
    "A text-console client for MySQL and MariaDB servers. It asks for the host,\n"
    "port, user and password, connects, and runs commands one line at a time from\n"
    "standard input until quit, exit or the end of input.\n"
    "\n"
    "Each COMMAND argument is one command, run in order after connecting as if it\n"
    "had been typed at the prompt; then commands are read from standard input.\n"
    "\n"
    "Commands:\n"
    "  statement      any SQL statement, sent exactly as typed (one line each)\n"
    "  ?statement     debug mode: waits for a key before sending, after the server\n"
    "                 accepted it, and after the header of its result\n"
    "  _statement     streaming mode: rows are printed as they arrive\n"
    "  ?_statement    both modes\n"
    "  help           the list of commands\n"
    "  convert NAME   server text in KOI8-R (koi8r_cp866) or Windows-1251\n"
    "                 (cp1251_cp866) shown for a code page 866 console;\n"
    "                 convert, a blank and no name: no conversion\n"
    "  quit, exit     end the client\n"
    "\n" SQLCON_OPTIONS " options only as the sole argument.\n"
    "\n" SQLCON_WHERE_TO_READ;

// As GNU tools print it: the program and its version alone on the first line,
// for tools that read the version from that line's last word.
constexpr const char version_tail[] = "Copyright (c) 2026 The sqlcon developers\n"
                                      "Licence: MIT <https://opensource.org/licenses/MIT>\n";

} // namespace

// argc counts the program's name, so 2 means exactly one argument: "sqlcon --help quit" has 3 and
// gives none. The same test keeps argv[1] from being read when there is no argument. The match is
// exact, case included.
info_option find_info_option(int argc, char** argv) {
    if (argc != 2) return info_option::none;
    if (strcmp(argv[1], "--version") == 0) return info_option::version;
    if (strcmp(argv[1], "--help") == 0) return info_option::help;
#ifdef _WIN32
    if (strcmp(argv[1], "/?") == 0) return info_option::help;
#endif
    return info_option::none;
}

// Any value but version prints the usage text, none included, so the caller has to sort out none
// first.
int print_info_option(info_option option) {
    output_init_stdout();
    if (option == info_option::version) {
        // The second line is left open here; the library's release and the newline below complete
        // it.
        output_text("sqlcon " SQLCON_VERSION "\nMariaDB Connector/C ");
        // The connector's own release; MARIADB_CLIENT_VERSION gives the server
        // release it was shipped with instead.
        output_text(mysql_get_client_info());
        output_char('\n');
        output_text(version_tail);
    } else {
        output_text(usage_text);
    }
    return output_finish(0);
}
