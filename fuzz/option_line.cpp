// One line of an option file, split in place: the kind, and the group name,
// key, value or include path, each checked against the original bytes by a
// model of its own; then the option is applied, which refuses a value only for
// an on/off setting without a leading number.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/option_files.h"
#include "fuzz_check.h"

namespace {

bool is_space(char c) {
    return fuzz_is_white(static_cast<unsigned char>(c));
}

std::string trimmed(const std::string& text) {
    size_t from = 0, to = text.size();
    while (from < to && is_space(text[from]))
        ++from;
    while (to > from && is_space(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

bool inside(const char* pointer, const char* buffer, size_t size) {
    return pointer >= buffer && pointer < buffer + size;
}

bool is_flag_key(const char* key) {
    for (const char* flag : {"ssl", "ssl-enforce", "ssl-verify-server-cert",
                             "enable-cleartext-plugin", "local-infile"})
        if (strcmp(key, flag) == 0) return true;
    return false;
}

bool has_leading_number(const char* value) {
    while (is_space(*value))
        ++value;
    if (*value == '+' || *value == '-') ++value;
    return *value >= '0' && *value <= '9';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= option_line_size) return 0;
    char buffer[option_line_size];
    memcpy(buffer, data, size);
    buffer[size] = '\0';
    const std::string original(buffer); // up to the first zero byte, as the library reads it
    const std::string line = trimmed(original);
    option_line parsed = parse_option_line(buffer);
    if (parsed.text != nullptr) FUZZ_CHECK(inside(parsed.text, buffer, size + 1));
    if (parsed.value != nullptr) FUZZ_CHECK(inside(parsed.value, buffer, size + 1));

    if (line.empty() || line[0] == '#' || line[0] == ';') {
        FUZZ_CHECK(parsed.kind == option_line_kind::nothing);
        return 0;
    }
    if (line[0] == '!') {
        std::string directive = line.rfind("!includedir ", 0) == 0 ? "!includedir "
                                : line.rfind("!include ", 0) == 0  ? "!include "
                                                                   : "";
        std::string rest = directive.empty() ? "" : line.substr(directive.size());
        bool has_path = !rest.empty() && !is_space(rest[0]);
        if (!has_path) {
            FUZZ_CHECK(parsed.kind == option_line_kind::nothing);
            return 0;
        }
        FUZZ_CHECK(parsed.kind == (directive == "!include " ? option_line_kind::include
                                                            : option_line_kind::include_dir));
        FUZZ_CHECK(parsed.text == rest);
        return 0;
    }
    if (line[0] == '[') {
        size_t close = line.find(']');
        if (close == std::string::npos) {
            FUZZ_CHECK(parsed.kind == option_line_kind::broken);
            return 0;
        }
        FUZZ_CHECK(parsed.kind == option_line_kind::group);
        FUZZ_CHECK(parsed.text == line.substr(1, close - 1));
        return 0;
    }
    size_t equals = line.find('=');
    std::string key = trimmed(line.substr(0, equals));
    for (char& c : key)
        if (c == '_') c = '-';
    if (key.empty()) {
        FUZZ_CHECK(parsed.kind == option_line_kind::nothing);
        return 0;
    }
    FUZZ_CHECK(parsed.kind == option_line_kind::option);
    FUZZ_CHECK(parsed.text == key);
    std::string raw = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
    if (parsed.value == nullptr) {
        // No value, or one that is empty once its quotes are gone.
        FUZZ_CHECK(raw.empty() || raw == "\"" || raw == "'" || raw == "\"\"" || raw == "''");
    } else {
        FUZZ_CHECK(strlen(parsed.value) > 0 && strlen(parsed.value) <= raw.size());
        // Without quotes or escapes the value is the text as it stands.
        if (raw.find_first_of("\"'\\") == std::string::npos) FUZZ_CHECK(parsed.value == raw);
    }

    security_settings settings{};
    bool accepted = apply_option(&settings, parsed.text, parsed.value);
    bool refusable =
        is_flag_key(parsed.text) && parsed.value != nullptr && !has_leading_number(parsed.value);
    FUZZ_CHECK(accepted == !refusable);
    return 0;
}
