// Bad input on standard input and in the process arguments. Whatever arrives,
// the server receives only whole lines or arguments of at most 1023 bytes (its
// general log shows every statement of the client's connection), the client
// never crashes, and it ends with status 0 at the end of its input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <vector>

#include "harness.h"

namespace {

const std::string too_long_message = "command too long (more than 1023 bytes), not executed\n";
const std::string zero_byte_message = "command holds a zero byte, not executed\n";

// What the client must make of an input: the statements the server receives,
// in order, and how many commands it refuses.
struct expectation {
    std::vector<std::string> statements;
    int too_long = 0;
    int zero_byte = 0;
};

bool is_white_space(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// One command that fits; false when it ends the run.
bool take_command(const std::string& command, expectation& e) {
    if (command == "quit" || command == "exit") return false;
    if (command == "help") return true;
    if (command.size() > 7 && command.compare(0, 7, "convert") == 0 && is_white_space(command[7]))
        return true;
    size_t at = command[0] == '?' ? 1 : 0;
    if (command[at] == '_') ++at;
    e.statements.push_back(command.substr(at));
    return true;
}

expectation expected_for(const std::vector<std::string>& args, const std::string& input) {
    expectation e;
    for (const std::string& arg : args) {
        if (arg.size() > 1023) {
            ++e.too_long;
            continue;
        }
        if (!take_command(arg, e)) return e;
    }
    // A byte 26 ends the input; carriage returns are dropped wherever they stand.
    std::string text;
    for (char c : input.substr(0, input.find('\x1a')))
        if (c != '\r') text += c;
    for (const std::string& line : split_lines(text)) {
        if (line.size() > 1023) {
            ++e.too_long;
        } else if (line.find('\0') != std::string::npos) {
            ++e.zero_byte;
        } else if (!take_command(line, e)) {
            return e;
        }
    }
    return e;
}

// The server logs a statement without the white space at its ends and without
// the semicolons at its end.
std::string as_logged(const std::string& statement) {
    size_t begin = 0, end = statement.size();
    while (begin < end && is_white_space(statement[begin]))
        ++begin;
    while (end > begin && (statement[end - 1] == ';' || is_white_space(statement[end - 1])))
        --end;
    return statement.substr(begin, end - begin);
}

size_t count_of(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

testing::AssertionResult same_statements(const std::vector<std::string>& sent,
                                         const std::vector<std::string>& expected) {
    for (size_t i = 0; i < sent.size() && i < expected.size(); ++i)
        if (sent[i] != expected[i])
            return testing::AssertionFailure()
                   << "statement " << i << " sent: " << testing::PrintToString(sent[i])
                   << "\nexpected: " << testing::PrintToString(expected[i]);
    if (sent.size() != expected.size())
        return testing::AssertionFailure()
               << sent.size() << " statements sent, " << expected.size() << " expected; next "
               << (sent.size() > expected.size()
                       ? "sent: " + testing::PrintToString(sent[expected.size()])
                       : "expected: " + testing::PrintToString(expected[sent.size()]));
    return testing::AssertionSuccess();
}

// ---- The inputs ----

std::string random_bytes(unsigned seed, size_t size, bool with_byte_26) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) {
        c = static_cast<char>(random() & 0xff);
        if (!with_byte_26 && c == '\x1a') c = '\x1b';
    }
    return out;
}

// Lines of random bytes (any but the line end and 26) around the limit and far
// from it, so that many hold a zero byte or a carriage return and some are sent.
std::string random_lines(unsigned seed, int count) {
    std::mt19937 random(seed);
    std::string out;
    for (int i = 0; i < count; ++i) {
        size_t length;
        switch (random() % 4) {
        case 0:
            length = random() % 40;
            break;
        case 1:
            length = 1016 + random() % 16;
            break;
        case 2:
            length = random() % 200;
            break;
        default:
            length = 2000 + random() % 1000;
            break;
        }
        for (size_t j = 0; j < length; ++j) {
            char c = static_cast<char>(random() & 0xff);
            out += c == '\n' || c == '\x1a' ? 'z' : c;
        }
        out += '\n';
    }
    return out;
}

std::string quoted_statement(size_t length) {
    return "select '" + std::string(length - 9, 'q') + "'";
}

std::vector<std::string> many_arguments() {
    std::mt19937 random(10000);
    std::vector<std::string> args;
    for (int i = 0; i < 10000; ++i) {
        std::string n = std::to_string(i);
        switch (i % 16) {
        case 0:
            args.push_back("select " + n);
            break;
        case 1:
            args.push_back("?select " + n);
            break;
        case 2:
            args.push_back("_select " + n);
            break;
        case 3:
            args.push_back("?_do " + n);
            break;
        case 4:
            args.push_back("");
            break;
        case 5: {
            // The few long ones, at both sides of the limit and far past it.
            static const size_t lengths[] = {1023, 1024, 3000, 100};
            args.push_back(quoted_statement(lengths[(i / 16) % 4]));
            break;
        }
        case 6:
            args.push_back("select\n" + n);
            break;
        case 7:
            args.push_back("select\r" + n);
            break;
        case 8:
            args.push_back(i % 32 == 8 ? "quit " : " quit");
            break;
        case 9: {
            static const char* words[] = {"help", "convert koi8r_cp866", "convert", "convert\t"};
            args.push_back(words[(i / 16) % 4]);
            break;
        }
        case 10: {
            std::string bytes(random() % 40, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(1 + random() % 255);
                if (c == '\n') c = 'n'; // a line end in an argument is a case of its own
            }
            args.push_back(bytes);
            break;
        }
        case 11:
            args.push_back("select '\xc0\xff\x80' as " + std::string("c") + n);
            break;
        case 12:
            args.push_back(" ?select " + n);
            break;
        default:
            args.push_back("do " + n);
            break;
        }
    }
    return args;
}

struct bad_input_case {
    const char* name;
    std::string input; // after the four answers
    std::vector<std::string> args;
};

template <size_t n> std::string with_zero_bytes(const char (&text)[n]) {
    return std::string(text, n - 1);
}

void PrintTo(const bad_input_case& c, std::ostream* os) {
    *os << c.name;
}

const std::string one_mebibyte(1u << 20, 'm');

const bad_input_case cases[] = {
    {"RandomBytes", random_bytes(26, 64 << 10, true), {}},
    {"RandomBytesWithoutByte26", random_bytes(2026, 64 << 10, false), {}},
    {"RandomLines", random_lines(4, 3000), {}},
    {"OneMebibyteLines",
     "select 1\nselect '" + one_mebibyte + "'\nselect 2\n" + quoted_statement(1023) + "\n" +
         quoted_statement(1024) + "\n" + one_mebibyte + "\nselect 3\n" + one_mebibyte,
     {}},
    {"ZeroBytes",
     with_zero_bytes(
         "select 1\0 where 0\n\0select 2\nselect 3\0\nselect 4\n\0\nquit\0\nselect 5\n"),
     {}},
    {"Byte26InTheMiddleOfALine", "select 1\nselect 2\x1aselect 3\nselect 4\n", {}},
    {"Byte26OnALineOfItsOwn", "select 1\n\x1a\nselect 2\n", {}},
    {"CarriageReturnLineEnds",
     "select 1\r\nselect\r 2\r\n\r\n?select 3\r\r\n_select 4\rx\r\nquit\r\nselect 'never'\r\n",
     {}},
    {"NoLineEndAtTheEnd", "select 1\n" + quoted_statement(1023), {}},
    {"OverlongLastLineWithoutLineEnd", "select 1\n" + quoted_statement(1024), {}},
    {"TenThousandArguments", "select 'after the arguments'\n", many_arguments()},
};

class BadInput : public OwnServerTest, public testing::WithParamInterface<bad_input_case> {
  protected:
    std::vector<std::string> server_options() const override { return general_log_options(); }
};

TEST_P(BadInput, OnlyWholeCommandsThatFitReachTheServer) {
    const bad_input_case& c = GetParam();
    // Random lines may start with "?": without a terminal their pauses go on at once.
    spawn_options options;
    options.no_terminal = true;
    options.args = c.args;
    const std::string log_path = general_log_path(*server);
    size_t log_from = file_size(log_path);
    ASSERT_GT(log_from, 0u) << "no general log at " << log_path;

    sqlcon_child child = spawn_sqlcon(options);
    // Non-blocking, so that writing a long input reads the output in between:
    // otherwise both sides wait for each other on full pipes.
    fcntl(child.stdin_fd, F_SETFL, fcntl(child.stdin_fd, F_GETFL) | O_NONBLOCK);
    send_input(child, login_answers(server->port) + c.input);
    close_input(child);
    ASSERT_TRUE(read_to_end(child, 120000));
    EXPECT_EQ(wait_exit(child), 0);
    EXPECT_EQ(child.errors, "");

    int connections = 0;
    std::vector<std::string> sent = logged_statements(log_path, log_from, &connections);
    ASSERT_EQ(connections, 1) << "the client made no connection, or more than one";

    expectation e = expected_for(c.args, c.input);
    for (std::string& statement : e.statements)
        statement = as_logged(statement);
    EXPECT_TRUE(same_statements(sent, e.statements));
    RecordProperty("statements_sent", static_cast<int>(sent.size()));
    EXPECT_EQ(count_of(child.output, too_long_message), static_cast<size_t>(e.too_long));
    EXPECT_EQ(count_of(child.output, zero_byte_message), static_cast<size_t>(e.zero_byte));
    close_child(child);
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInput, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<bad_input_case>& param_info) {
                             return param_info.param.name;
                         });

} // namespace
