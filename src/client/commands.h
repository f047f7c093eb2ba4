// Pure decisions of the command loop and of query execution, with no I/O, so
// that tests and fuzzers can call them without a server.
#pragma once

#include <cstddef>

enum class command_kind { quit, help, convert, statement };

// Which built-in a command text is; anything that is not exactly one is a statement.
command_kind classify_command(const char* command);

// The parameter of a convert command, trimmed in place inside the command buffer.
char* convert_parameter(char* command);

struct statement_prefixes {
    bool debug;            // leading "?"
    bool streaming;        // "_" first after the debug prefix
    const char* statement; // what is sent: the command behind the prefixes
};

statement_prefixes parse_prefixes(const char* command);
