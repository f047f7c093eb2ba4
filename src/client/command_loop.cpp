#include "client/command_loop.h"

#include "client/commands.h"
#include "client/execute_query.h"
#include "console/conversion.h"
#include "console/line_input.h"
#include "console/output.h"
#include "console/text.h"

namespace {

constexpr size_t command_buffer_size = 1024; // at most 1023 bytes of command

constexpr const char help_text[] =
    "Commands:\n"
    "help   - this info\n"
    "query  - execute your SQL query\n"
    "?query - execute your SQL query in debug mode\n"
    "_query - load result gradually (use function mysql_use_result()\n"
    "         instead of mysql_store_result())\n"
    "convert [from_to] - convert all results of queries from one character set to\n"
    "         another character set. If param 'from_to' not defined conversions\n"
    "         will be disable.\n"
    "         from: koi8r or cp1251\n"
    "         to: cp866\n"
    "exit/quit - exit from program\n";

// How the next command arrived, when it cannot be run as it stands.
enum class take_result { command, too_long, has_zero, end_of_input };

take_result take_command(char* buffer, int argc, char** argv, int* next_argument) {
    if (*next_argument < argc) {
        bool fits = copy_bounded(buffer, command_buffer_size, argv[(*next_argument)++]);
        output_text(buffer);
        output_char('\n');
        return fits ? take_result::command : take_result::too_long;
    }
    line_read line = read_line(buffer, command_buffer_size);
    if (line.ended) return take_result::end_of_input;
    // A cut or shortened line is never sent: what remains could be another statement.
    if (line.too_long) return take_result::too_long;
    if (line.had_zero) return take_result::has_zero;
    return take_result::command;
}

void run_convert(char* command) {
    switch (select_conversion(convert_parameter(command))) {
    case conversion_outcome::disabled:
        output_text("conversions disabled\n");
        break;
    case conversion_outcome::enabled:
        output_text("conversions enabled\n");
        break;
    case conversion_outcome::not_found:
        output_text("character sets not found\n");
        break;
    }
}

} // namespace

void command_loop(MYSQL* connection, int argc, char** argv) {
    char command[command_buffer_size];
    int next_argument = 1;
    for (;;) {
        output_text("\n>");
        // After a failed write nothing more is taken, not even an argument.
        if (!output_flush()) return;
        switch (take_command(command, argc, argv, &next_argument)) {
        case take_result::end_of_input:
            return;
        case take_result::too_long:
            output_text("command too long (more than 1023 bytes), not executed\n");
            continue;
        case take_result::has_zero:
            output_text("command holds a zero byte, not executed\n");
            continue;
        case take_result::command:
            break;
        }
        switch (classify_command(command)) {
        case command_kind::quit:
            return;
        case command_kind::help:
            output_text(help_text);
            break;
        case command_kind::convert:
            run_convert(command);
            break;
        case command_kind::statement:
            execute_query(connection, command);
            break;
        }
        if (output_failed()) return;
    }
}
