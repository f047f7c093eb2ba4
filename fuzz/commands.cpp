// What the command loop makes of a line: the built-in it is (classify_command),
// the parameter of a convert command, the prefixes of a statement, and the pure
// helpers behind start-up and process arguments (scan_port, copy_bounded).
// Input: two bytes for the copy_bounded size (1 to 1100), then the line.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "client/commands.h"
#include "console/text.h"
#include "fuzz_check.h"

namespace {

void check_classify(const char* line, size_t length) {
    command_kind kind = classify_command(line);
    bool quit = (length == 4 && memcmp(line, "quit", 4) == 0) ||
                (length == 4 && memcmp(line, "exit", 4) == 0);
    bool help = length == 4 && memcmp(line, "help", 4) == 0;
    bool convert = length >= 8 && memcmp(line, "convert", 7) == 0 &&
                   fuzz_is_white(static_cast<unsigned char>(line[7]));
    FUZZ_CHECK((kind == command_kind::quit) == quit);
    FUZZ_CHECK((kind == command_kind::help) == help);
    FUZZ_CHECK((kind == command_kind::convert) == convert);
    FUZZ_CHECK((kind == command_kind::statement) == !(quit || help || convert));
}

// The parameter is the text after "convert" with white space cut off both ends,
// inside the same buffer; "convert" itself stays as it was.
void check_convert_parameter(const char* line, size_t length) {
    char* command = static_cast<char*>(malloc(length + 1));
    memcpy(command, line, length + 1);
    char* parameter = convert_parameter(command);
    size_t first = 7, end = length;
    while (first < length && fuzz_is_white(static_cast<unsigned char>(line[first])))
        ++first;
    while (end > 7 && fuzz_is_white(static_cast<unsigned char>(line[end - 1])))
        --end;
    if (end < first) first = 7; // all blank: the (now empty) text right after the word
    FUZZ_CHECK(parameter == command + first);
    FUZZ_CHECK(strlen(parameter) == end - first);
    FUZZ_CHECK(memcmp(command, line, end) == 0);
    for (size_t i = end; i < length; ++i)
        FUZZ_CHECK(command[i] == '\0');
    free(command);
}

void check_prefixes(const char* line, size_t length) {
    statement_prefixes p = parse_prefixes(line);
    bool debug = line[0] == '?';
    bool streaming = line[debug ? 1 : 0] == '_';
    FUZZ_CHECK(p.debug == debug);
    FUZZ_CHECK(p.streaming == streaming);
    size_t skipped = (debug ? 1 : 0) + (streaming ? 1 : 0);
    // A suffix of the line, shorter by exactly the prefixes reported.
    FUZZ_CHECK(p.statement == line + skipped);
    FUZZ_CHECK(strlen(p.statement) == length - skipped);
}

int expected_port(const char* text) {
    const char* at = text;
    while (fuzz_is_white(static_cast<unsigned char>(*at)))
        ++at;
    bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    unsigned long long magnitude = 0; // capped well above the int range
    for (; *at >= '0' && *at <= '9'; ++at) {
        magnitude = magnitude * 10 + static_cast<unsigned>(*at - '0');
        if (magnitude > (1ULL << 32)) magnitude = 1ULL << 32;
    }
    if (negative) return magnitude >= (1ULL << 31) ? INT_MIN : -static_cast<int>(magnitude);
    return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

void check_copy_bounded(const char* line, size_t length, size_t size) {
    char* buffer = static_cast<char*>(malloc(size)); // exactly: a store past it is a report
    bool fits = copy_bounded(buffer, size, line);
    FUZZ_CHECK(fits == (length < size));
    size_t kept = fits ? length : size - 1;
    FUZZ_CHECK(strlen(buffer) == kept);
    FUZZ_CHECK(memcmp(buffer, line, kept) == 0);
    free(buffer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t bound = 1 + static_cast<size_t>(data[0] | data[1] << 8) % 1100;
    char* line = static_cast<char*>(malloc(size - 1));
    memcpy(line, data + 2, size - 2);
    line[size - 2] = '\0';
    size_t length = strlen(line);

    check_classify(line, length);
    if (classify_command(line) == command_kind::convert) check_convert_parameter(line, length);
    check_prefixes(line, length);
    FUZZ_CHECK(scan_port(line) == expected_port(line));
    check_copy_bounded(line, length, bound);

    free(line);
    return 0;
}
