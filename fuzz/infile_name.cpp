// The file name of a LOAD DATA LOCAL INFILE statement: any input is parsed
// within its buffer, and a name written into a statement with quotes and
// escapes comes back exactly.
#include <cstdint>
#include <cstring>
#include <string>

#include "client/local_infile.h"
#include "fuzz_check.h"

namespace {

constexpr size_t name_size = 64;

// The name as a string literal: quotes doubled or escaped, backslashes escaped.
std::string literal(const std::string& name, char quote, bool double_quotes) {
    std::string out(1, quote);
    for (char c : name) {
        if (c == quote)
            out += double_quotes ? std::string(2, quote) : std::string("\\") + quote;
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out + quote;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.c_str(); // up to the first zero byte

    char name[name_size];
    if (local_infile_name(text.c_str(), name, sizeof name)) FUZZ_CHECK(strlen(name) < name_size);

    // The input as a name: the first byte picks the quote and how it is escaped.
    if (text.empty()) return 0;
    const char quote = (text[0] & 1) ? '"' : '\'';
    const bool double_quotes = (text[0] & 2) != 0;
    const std::string wanted = text.substr(1);
    const std::string statement = "LOAD DATA /* x */ local\tINFILE " +
                                  literal(wanted, quote, double_quotes) + " INTO TABLE t";
    bool found = local_infile_name(statement.c_str(), name, sizeof name);
    FUZZ_CHECK(found == (wanted.size() < name_size));
    if (found) FUZZ_CHECK(wanted == name);
    return 0;
}
