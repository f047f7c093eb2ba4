/*
 * Checks how a typed line is read: whether it is a built-in or a statement, where the parameter of
 * convert lies, and which prefixes switch modes on. Each function is run over a table of inputs.
 * The parameter and the statement are returned as pointers into the caller's buffer, so the tests
 * compare addresses as well as text or flags.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "case_name.h"
#include "client/commands.h"

namespace {

struct classify_case {
    std::string command;
    command_kind kind;
};

TEST(ClassifyCommand, BuiltInsAreExactWordsAndTheRestIsAStatement) {
    // quit, exit and help must match to the last byte, so one blank or capital makes a statement.
    // convert is recognised only with a blank directly after it: "convert" alone is a statement,
    // "convert " is not. Prefixes are not stripped here, so "?quit" is a statement too.
    const classify_case cases[] = {
        {"quit", command_kind::quit},
        {"exit", command_kind::quit},
        {"help", command_kind::help},
        {"quit ", command_kind::statement},
        {" quit", command_kind::statement},
        {"QUIT", command_kind::statement},
        {"Exit", command_kind::statement},
        {"exit\t", command_kind::statement},
        {"help ", command_kind::statement},
        {"qui", command_kind::statement},
        {"quits", command_kind::statement},
        {"?quit", command_kind::statement},
        {"_exit", command_kind::statement},
        {"", command_kind::statement},
        {"convert", command_kind::statement},
        {"convertx", command_kind::statement},
        {"convertkoi8r_cp866", command_kind::statement},
        {"CONVERT koi8r_cp866", command_kind::statement},
        {" convert koi8r_cp866", command_kind::statement},
        {"convert\xA0koi8r_cp866", command_kind::statement}, // high bytes are never blank
        {"convert\x08koi8r_cp866", command_kind::statement},
        {"convert ", command_kind::convert},
        {"convert koi8r_cp866", command_kind::convert},
        {"convert\tkoi8r_cp866", command_kind::convert},
        {"convert\n", command_kind::convert},
        {"convert\v", command_kind::convert},
        {"convert\f", command_kind::convert},
        {"convert\r", command_kind::convert},
        {"convert anything at all", command_kind::convert},
        {"select 1", command_kind::statement},
    };
    for (const classify_case& c : cases)
        EXPECT_EQ(classify_command(c.command.c_str()), c.kind)
            << ::testing::PrintToString(c.command);
}

struct parameter_case {
    const char* command;
    const char* parameter;
    size_t offset;        // where the parameter starts in the buffer
    size_t stored_length; // strlen of the buffer afterwards
};

void PrintTo(const parameter_case& c, std::ostream* os) {
    *os << testing::PrintToString(std::string(c.command));
}

TEST(ConvertParameter, TrimsInsideTheCommandBuffer) {
    // In the fifth row the word takes 7 bytes and the blanks 4, so the parameter starts at 11; its
    // 12 characters end at 23, where the trailing blanks are cut. With nothing but blanks, the
    // parameter is the empty string right after the word, at 7. Blanks inside a parameter stay.
    const parameter_case cases[] = {
        {"convert ", "", 7, 7},
        {"convert \t  ", "", 7, 7},
        {"convert koi8r_cp866", "koi8r_cp866", 8, 19},
        {"convert\tkoi8r_cp866", "koi8r_cp866", 8, 19},
        {"convert    cp1251_cp866  \t", "cp1251_cp866", 11, 23},
        {"convert  a  b ", "a  b", 9, 13},
        {"convert \xFF", "\xFF", 8, 9},
    };
    for (const parameter_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        char buffer[64];
        // The filler is neither blank nor zero, so a scan that runs past the command's end meets
        // visible bytes instead of a chance terminator.
        memset(buffer, 'Z', sizeof buffer);
        // The function shortens the command in place, so it needs a writable copy, not the
        // literal.
        strcpy(buffer, c.command);
        char* parameter = convert_parameter(buffer);
        EXPECT_STREQ(parameter, c.parameter);
        EXPECT_EQ(parameter, buffer + c.offset);
        EXPECT_EQ(strlen(buffer), c.stored_length);
        EXPECT_EQ(memcmp(buffer, "convert", 7), 0) << "the word itself is kept";
    }
}

struct prefix_case {
    // Becomes part of the test's name with blanks turned into underscores, so it must stay unique
    // after that change.
    const char* name;
    const char* command;
    bool debug;
    bool streaming;
    size_t skipped; // prefix bytes before the statement
};

void PrintTo(const prefix_case& c, std::ostream* os) {
    *os << c.name << ": " << testing::PrintToString(std::string(c.command));
}

// At most one ? and then at most one _ are taken, in that order and only from the very start.
// "_?select 1" therefore turns on streaming alone and leaves "?select 1" as the statement, with 1
// byte skipped.
const prefix_case prefix_cases[] = {
    {"none", "select 1", false, false, 0},
    {"empty", "", false, false, 0},
    {"debug", "?select 1", true, false, 1},
    {"streaming", "_select 1", false, true, 1},
    {"debug then streaming", "?_select 1", true, true, 2},
    {"streaming then debug", "_?select 1", false, true, 1},
    {"two debug", "??select 1", true, false, 1},
    {"two streaming", "__select 1", false, true, 1},
    {"blank before a prefix", " ?select 1", false, false, 0},
    {"blank between prefixes", "? _select 1", true, false, 1},
    {"debug alone", "?", true, false, 1},
    {"streaming alone", "_", false, true, 1},
    {"both alone", "?_", true, true, 2},
    {"debug quit", "?quit", true, false, 1},
    {"prefix later in the text", "select '?_'", false, false, 0},
};

class Prefixes : public ::testing::TestWithParam<prefix_case> {};

TEST_P(Prefixes, ModesAndStatementInTheSameBuffer) {
    const prefix_case& c = GetParam();
    statement_prefixes p = parse_prefixes(c.command);
    EXPECT_EQ(p.debug, c.debug);
    EXPECT_EQ(p.streaming, c.streaming);
    // Compares pointers, not text: "?_select 1" must give the address two bytes into the command.
    EXPECT_EQ(p.statement, c.command + c.skipped);
}

INSTANTIATE_TEST_SUITE_P(ParsePrefixes, Prefixes, ::testing::ValuesIn(prefix_cases),
                         name_of_case());

} // namespace
