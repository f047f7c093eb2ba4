/*
 * Wraps POSIX and stdio calls in small helpers that keep no state between calls. Files and command
 * pipes are drained by one shared reader, and waits count their deadline on the monotonic clock,
 * so a changed wall clock cannot move it. A failed write or removal is recorded as a test failure,
 * while a temporary folder that cannot be made aborts the whole run.
 */
#include "files_and_time.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <time.h>

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

std::string make_temp_dir(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable copy that ends in a zero byte.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    return buf.data();
}

namespace {

std::string read_stream(FILE* f) {
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

} // namespace

std::string source_tree_file(const std::string& relative) {
    return SQLCON_SOURCE_DIR "/" + relative;
}

std::string read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    std::string out = read_stream(f);
    fclose(f);
    return out;
}

void write_file(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        ADD_FAILURE() << "could not write " << path;
    if (f != nullptr) fclose(f);
}

std::string command_output(const std::string& shell_command) {
    FILE* p = popen(shell_command.c_str(), "r");
    if (p == nullptr) return "";
    std::string out = read_stream(p);
    pclose(p);
    return out;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // "a\n\nb" gives "a", "" and "b"; "a\n" gives only "a", because `at` then equals the size.
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

bool wait_until(const std::function<bool()>& condition, int timeout_ms) {
    const long long deadline = now_ms() + timeout_ms;
    for (;;) {
        // Tested before the deadline, so a timeout of 0 still gets one try.
        if (condition()) return true;
        if (now_ms() >= deadline) return false;
        // Without descriptors, poll is just a 20 ms sleep.
        poll(nullptr, 0, 20);
    }
}

void remove_tree(const std::string& dir) {
    std::string cmd = "rm -rf " + shell_quote(dir);
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
}
