// What enters the history and its file, on any three lines (the entered one,
// the last remembered and the last saved, split at NUL bytes; a missing one is
// none), checked against a model written another way: secrets found with a
// regular expression over a lower-cased copy. Each line's file form must hold
// no line end and read back as the line.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

#include "console/history.h"
#include "fuzz_check.h"

namespace {

constexpr size_t longest_line = 1024; // the editor's longest command

bool model_blank(const std::string& line) {
    for (char c : line)
        if (!fuzz_is_white(static_cast<unsigned char>(c))) return false;
    return true;
}

bool model_secret(const std::string& line) {
    std::string lower = line;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower.find("identified") != std::string::npos) return true;
    if (lower.find("password") != std::string::npos) return true;
    static const std::regex url_password("//[^/ \t\n\v\f\r]*:[^/ \t\n\v\f\r]*@");
    return std::regex_search(line, url_password);
}

void check_file_form(const std::string& line) {
    char encoded[2 * longest_line + 1];
    FUZZ_CHECK(history_encode(line.c_str(), encoded, sizeof encoded));
    FUZZ_CHECK(strchr(encoded, '\n') == nullptr);
    char back[longest_line + 1];
    FUZZ_CHECK(history_decode(encoded, strlen(encoded), back, sizeof back));
    FUZZ_CHECK(line == back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string parts[3];
    int count = 0;
    for (size_t i = 0; i < size && count < 3; ++count) {
        const char* start = reinterpret_cast<const char*>(data) + i;
        size_t length = strnlen(start, size - i);
        parts[count].assign(start, length);
        i += length + 1;
    }
    for (int i = 0; i < count; ++i)
        if (parts[i].size() > longest_line) return 0;
    const std::string& line = parts[0];
    const char* last_remembered = count > 1 ? parts[1].c_str() : nullptr;
    const char* last_saved = count > 2 ? parts[2].c_str() : nullptr;

    history_decision got = decide_history(line.c_str(), last_remembered, last_saved);
    bool secret = model_secret(line);
    FUZZ_CHECK(history_is_secret(line.c_str()) == secret);
    bool remember = !model_blank(line) && !(count > 1 && line == parts[1]);
    FUZZ_CHECK(got.remember == remember);
    FUZZ_CHECK(got.save == (remember && !secret && !(count > 2 && line == parts[2])));
    check_file_form(line);
    return 0;
}
