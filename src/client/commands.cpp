#include "client/commands.h"

#include <climits>
#include <cstring>

#include "console/trim.h"

command_kind classify_command(const char* command) {
    if (strcmp(command, "quit") == 0 || strcmp(command, "exit") == 0) return command_kind::quit;
    if (strcmp(command, "help") == 0) return command_kind::help;
    // "convert" alone, or glued to a word, is left to the server.
    if (strncmp(command, "convert", 7) == 0 &&
        is_white_space(static_cast<unsigned char>(command[7])))
        return command_kind::convert;
    return command_kind::statement;
}

char* convert_parameter(char* command) {
    return trim_spaces(command + 7);
}

statement_prefixes parse_prefixes(const char* command) {
    statement_prefixes result{false, false, command};
    if (*result.statement == '?') {
        result.debug = true;
        ++result.statement;
    }
    if (*result.statement == '_') {
        result.streaming = true;
        ++result.statement;
    }
    return result;
}

int scan_port(const char* text) {
    const char* at = text;
    while (is_white_space(static_cast<unsigned char>(*at)))
        ++at;
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    // Accumulate towards the sign so that INT_MIN itself is reachable.
    long long value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        int digit = *at - '0';
        value = value * 10 + (negative ? -digit : digit);
        if (value > INT_MAX) value = INT_MAX;
        if (value < INT_MIN) value = INT_MIN;
    }
    return static_cast<int>(value);
}

bool copy_bounded(char* buffer, size_t size, const char* source) {
    size_t length = strnlen(source, size);
    bool fits = length < size;
    if (!fits) length = size - 1;
    memcpy(buffer, source, length);
    buffer[length] = '\0';
    return fits;
}
