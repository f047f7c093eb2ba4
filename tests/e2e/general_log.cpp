/*
 * Turns the text of a server's general log into entries and picks from them the statements of
 * newly made connections. A test notes file_size before it acts and passes that number on as
 * `from`, which leaves older entries out. Lines that do not open an entry are joined to the one
 * before, so a statement of several lines stays whole.
 */
#include "general_log.h"

#include "files_and_time.h"

#include <cctype>
#include <fstream>

std::vector<std::string> general_log_options() {
    // The file name is relative to the server's data folder.
    return {"--general-log=1", "--general-log-file=general.log"};
}

std::string general_log_path(const own_server& server) {
    return server.dir + "/data/general.log";
}

namespace {

// One entry's first line: "<YYMMDD HH:MM:SS or nothing>\t<spaces><id> <Command>\t<argument>".
bool parse_entry_head(const std::string& line, log_entry& entry) {
    size_t at;
    if (line.compare(0, 2, "\t\t") == 0) {
        at = 2;
    } else if (line.size() > 16 && line[6] == ' ' && line[9] == ':' && line[12] == ':' &&
               line[15] == '\t') {
        // The time "YYMMDD HH:MM:SS" fills bytes 0 to 14 and the tab is byte 15, so the padded id
        // starts at 16.
        at = 16;
    } else {
        return false;
    }
    while (at < line.size() && line[at] == ' ')
        ++at;
    size_t digits = at;
    while (at < line.size() && isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    if (at == digits || at >= line.size() || line[at] != ' ') return false;
    size_t tab = line.find('\t', at + 1);
    if (tab == std::string::npos) return false;
    entry.thread = std::stol(line.substr(digits, at - digits));
    entry.command = line.substr(at + 1, tab - at - 1);
    entry.argument = line.substr(tab + 1);
    return !entry.command.empty() && isalpha(static_cast<unsigned char>(entry.command[0]));
}

} // namespace

std::vector<log_entry> read_general_log(const std::string& path, size_t from) {
    std::string text = read_file(path);
    // `from` at or past the end of the file gives no entries; substr alone would throw for a
    // position past the end.
    text = from < text.size() ? text.substr(from) : "";
    std::vector<log_entry> entries;
    for (const std::string& line : split_lines(text)) {
        log_entry entry;
        if (parse_entry_head(line, entry))
            entries.push_back(entry);
        else if (!entries.empty())
            entries.back().argument += "\n" + line;
    }
    return entries;
}

size_t file_size(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<size_t>(file.tellg()) : 0;
}

std::vector<std::string> logged_statements(const std::string& path, size_t from, int* connections) {
    std::vector<long> threads;
    std::vector<std::string> statements;
    for (const log_entry& entry : read_general_log(path, from)) {
        // A thread is counted from its Connect entry on, so queries of a connection opened before
        // `from` are left out.
        if (entry.command == "Connect") {
            threads.push_back(entry.thread);
        } else if (entry.command == "Query") {
            for (long thread : threads)
                if (entry.thread == thread) statements.push_back(entry.argument);
        }
    }
    *connections = static_cast<int>(threads.size());
    return statements;
}
