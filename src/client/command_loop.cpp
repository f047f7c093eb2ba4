#include "client/command_loop.h"

#include <cstdio>
#include <cstring>

#include "client/commands.h"
#include "client/execute_query.h"
#include "console/conversion.h"
#include "console/history.h"
#include "console/line_editor.h"
#include "console/line_input.h"
#include "console/output.h"
#include "console/text.h"
#include "platform/process.h"
#include "platform/terminal.h"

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
enum class take_result { command, too_long, has_zero, end_of_input, interrupted };

take_result take_command(char* buffer, int argc, char** argv, int* next_argument) {
    if (*next_argument < argc) {
        char* argument = argv[(*next_argument)++];
        bool fits = copy_bounded(buffer, command_buffer_size, argument);
        // A secret kept out of the history file is not left readable to
        // every user in the process's argument list either.
        if (history_is_secret(argument)) explicit_bzero(argument, strlen(argument));
        output_char('>');
        output_text(buffer);
        output_char('\n');
        return fits ? take_result::command : take_result::too_long;
    }
    line_read line = read_line_prompted(">", buffer, command_buffer_size, true);
    if (line.interrupted) return take_result::interrupted;
    if (line.ended) return take_result::end_of_input;
    // A cut or shortened line is never sent: what remains could be another statement.
    if (line.too_long) return take_result::too_long;
    if (line.had_zero) return take_result::has_zero;
    return take_result::command;
}

void print_too_long() {
    char text[80];
    snprintf(text, sizeof text, "command too long (more than %zu bytes), not executed\n",
             command_buffer_size - 1);
    output_text(text);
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

// A statement, with Ctrl+C recorded while it runs. Not interactive, a press
// ends the run once the statement has ended: nothing more of the script runs.
void run_statement_minding_ctrl_c(session* current, const char* command, bool interactive) {
    if (!interactive) interrupts_recorded(true);
    execute_query(current, command);
    if (!interactive) interrupts_recorded(false);
    if (!interrupt_pending()) return;
    if (!interactive) {
        output_flush();
        close_session(current);
        end_by_interrupt();
    }
    interrupt_clear();
}

} // namespace

void hide_secret_arguments(int argc, char** argv) {
    // From the last: a blanked argument leaves the earlier ones where they were.
    for (int index = argc - 1; index >= 1; --index)
        if (history_is_secret(argv[index])) hide_command_line_argument(argv, index);
}

void command_loop(session* current, int argc, char** argv, bool interactive) {
    char command[command_buffer_size];
    int next_argument = 1;
    editor_history_open();
    // At a terminal Ctrl+C drops the line being typed or stops the statement.
    if (interactive) interrupts_recorded(true);
    for (;;) {
        output_char('\n');
        // After a failed write nothing more is taken, not even an argument.
        if (!output_flush()) return;
        switch (take_command(command, argc, argv, &next_argument)) {
        case take_result::interrupted:
            interrupt_clear();
            continue;
        case take_result::end_of_input:
            // The shell's prompt then starts on a line of its own.
            if (stdout_is_terminal()) output_char('\n');
            return;
        case take_result::too_long:
            print_too_long();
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
            run_statement_minding_ctrl_c(current, command, interactive);
            break;
        }
        if (output_failed()) return;
    }
}
