// Files, folders, time and shell commands for the end-to-end tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Milliseconds on the monotonic clock.
long long now_ms();
// Checks `condition` until it holds (true) or the deadline passes (false).
// For states that no descriptor announces (a screen, the processlist, a
// terminal's settings), looked at again every 20 ms.
bool wait_until(const std::function<bool()>& condition, int timeout_ms = 60000);

// A new folder /tmp/<stem>-XXXXXX; the test removes it with remove_tree.
std::string make_temp_dir(const char* stem);
// Removes a folder the test made, with everything in it.
void remove_tree(const std::string& dir);
// A file of the source tree, by its path from the top ("README.md").
std::string source_tree_file(const std::string& relative);
// The whole content of a file, "" when there is none.
std::string read_file(const std::string& path);
// Makes the file hold exactly `bytes`; fails the test when it cannot.
void write_file(const std::string& path, const std::string& bytes);

// `s` in single quotes for the shell, its own single quotes escaped.
std::string shell_quote(const std::string& s);
// What a shell command prints on standard output.
std::string command_output(const std::string& shell_command);
// The lines of `text`, without their line ends; a last line without one counts.
std::vector<std::string> split_lines(const std::string& text);
