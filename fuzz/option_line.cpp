// One line of an option file, split in place: the kind, and the group name,
// key, value or include path, each checked against the original bytes by a
// model of its own; then the option is checked and recorded: a switch is taken
// exactly for its words, a port exactly for a number up to 65535, a TLS name
// always (and then requires TLS), and what is recorded reaches a handle.
#include <cstdint>
#include <cstring>
#include <initializer_list>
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

bool one_of(const char* key, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (strcmp(key, name) == 0) return true;
    return false;
}

bool is_switch_word(const char* value) {
    if (value == nullptr) return true;
    std::string lower(value);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return one_of(lower.c_str(), {"0", "1", "on", "off", "true", "false", "yes", "no"});
}

bool is_port(const char* value) {
    if (value == nullptr || *value == '\0') return false;
    long number = 0;
    for (const char* at = value; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return false;
        number = number * 10 + (*at - '0');
        if (number > 65535) return false;
    }
    return true;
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

    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '"' || line[0] == '\'') {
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
        std::string name = line.substr(1, close - 1);
        while (!name.empty() && is_space(name.back()))
            name.pop_back();
        FUZZ_CHECK(parsed.text == name);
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
        // Either quote opens and either closes, as the library reads them.
        FUZZ_CHECK(raw.empty() || raw == "\"" || raw == "'" ||
                   (raw.size() == 2 && (raw[0] == '"' || raw[0] == '\'') &&
                    (raw[1] == '"' || raw[1] == '\'')));
    } else {
        FUZZ_CHECK(strlen(parsed.value) > 0 && strlen(parsed.value) <= raw.size());
        // Without quotes or escapes the value is the text as it stands.
        if (raw.find_first_of("\"'\\") == std::string::npos) FUZZ_CHECK(parsed.value == raw);
    }

    static option_store store;
    store.count = 0;
    store.text_used = 0;
    security_settings settings{};
    const char* reason = nullptr;
    option_verdict verdict = apply_option(&settings, &store, parsed.text, parsed.value, &reason);
    FUZZ_CHECK((reason != nullptr) == (verdict == option_verdict::refused));
    if (one_of(parsed.text,
               {"ssl", "ssl-enforce", "tls-enforce", "ssl-verify-server-cert", "tls-verify-peer",
                "enable-cleartext-plugin", "local-infile", "compress", "reconnect"}))
        FUZZ_CHECK((verdict == option_verdict::taken) == is_switch_word(parsed.value));
    if (strcmp(parsed.text, "port") == 0)
        FUZZ_CHECK((verdict == option_verdict::taken) == is_port(parsed.value));
    if (one_of(parsed.text, {"ssl-ca", "tls-ca", "ssl-crlpath", "tls-crlpath", "tls-version",
                             "ssl-fplist", "tls-cipher"}))
        FUZZ_CHECK(verdict == option_verdict::taken && settings.tls_options);
    if (verdict != option_verdict::taken) FUZZ_CHECK(store.count == 0);
    MYSQL handle; // only set up, never connected
    FUZZ_CHECK(mysql_init(&handle) != nullptr);
    FUZZ_CHECK(apply_option_store(&handle, &store) == nullptr);
    // The library never frees this one itself.
    mysql_optionsv(&handle, MYSQL_SERVER_PUBLIC_KEY, nullptr);
    mysql_close(&handle);
    return 0;
}
