// The general log of a test's own server: every statement the server was
// sent, so a test sees what sqlcon sent, and on how many connections.
#pragma once

#include "test_servers.h"

#include <cstddef>
#include <string>
#include <vector>

// Server options that make it log every statement into general_log_path().
std::vector<std::string> general_log_options();
std::string general_log_path(const own_server& server);

struct log_entry {
    long thread = 0;
    std::string command; // "Connect", "Query", "Quit" ...
    std::string argument;
};
// The entries of a general log written after byte `from`. A statement that
// holds line ends goes on over the following lines.
std::vector<log_entry> read_general_log(const std::string& path, size_t from);
// The size of a file now, 0 when there is none: where the next entries start.
size_t file_size(const std::string& path);
// The statements ("Query" entries) of the connections made after byte `from`
// of the log, in order; `connections` gets how many there were.
std::vector<std::string> logged_statements(const std::string& path, size_t from, int* connections);
