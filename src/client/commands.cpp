/*
 * Sorts a command into built-ins and statements by case-sensitive comparison, and extracts what
 * each kind needs from the same buffer. classify_command must have answered convert before
 * convert_parameter runs, which skips seven bytes unchecked.
 */
#include "client/commands.h"

#include <cstring>

#include "console/text.h"

namespace {

constexpr char convert_word[] = "convert";
constexpr size_t convert_word_length = sizeof convert_word - 1;

} // namespace

command_kind classify_command(const char* command) {
    if (strcmp(command, "quit") == 0 || strcmp(command, "exit") == 0) return command_kind::quit;
    if (strcmp(command, "help") == 0) return command_kind::help;
    // "convert" alone, or glued to a word, is left to the server.
    if (strncmp(command, convert_word, convert_word_length) == 0 &&
        is_white_space(static_cast<unsigned char>(command[convert_word_length])))
        return command_kind::convert;
    return command_kind::statement;
}

char* convert_parameter(char* command) {
    return trim_spaces(command + convert_word_length);
}

statement_prefixes parse_prefixes(const char* command) {
    statement_prefixes result{false, false, command};
    if (*result.statement == '?') {
        result.debug = true;
        ++result.statement;
    }
    // Tested second, so "?_select 1" sets both flags and leaves "select 1", while "_?select 1"
    // sets only streaming and leaves "?select 1".
    if (*result.statement == '_') {
        result.streaming = true;
        ++result.statement;
    }
    return result;
}
