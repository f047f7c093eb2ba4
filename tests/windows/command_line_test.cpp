// Where an argument stands in a Windows command line: the C runtime that
// sqlcon.exe is linked with is the oracle. Each line is given to a small
// program (print_argv.exe, beside this one) that prints the argv it got.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "../unit/case_name.h"
#include "platform/command_line_windows.h"

namespace {

// The folder of this test program.
std::wstring own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // The last backslash is kept, so a file name can be appended directly: C:\t\x.exe gives C:\t\.
    // Without a backslash, npos + 1 wraps to 0 and the folder is empty.
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

// Each pair of digits becomes one byte, so 6162 gives "ab". No digits give an empty string, which
// is how an empty argument comes back; a last odd digit is dropped.
std::string from_hex(const std::string& digits) {
    std::string bytes;
    for (size_t at = 0; at + 1 < digits.size(); at += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(at, 2), nullptr, 16));
    return bytes;
}

// The argv print_argv.exe gets from `line`.
std::vector<std::string> runtime_argv(const std::string& line) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    // Both ends were created inheritable; only the write end should reach the child.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    const std::wstring wide_program = own_folder() + L"print_argv.exe";
    const std::string program(wide_program.begin(), wide_program.end());
    std::string writable = line;
    // The program is named apart from the line, so the line's first word, such as prog, need not
    // name a file: it only becomes argv[0]. The line goes in as a copy because the parameter is
    // not const.
    const bool started = CreateProcessA(program.c_str(), writable.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process) != 0;
    // Must come before the reads: while this process holds a write end, ReadFile would wait for
    // more even after the child has ended. If the child did not start, the first read ends at
    // once.
    CloseHandle(write_end);
    EXPECT_TRUE(started) << "print_argv.exe beside the test";
    std::string output;
    char chunk[4096];
    DWORD got = 0;
    // The output is read to its end before the wait below, or a child blocked on a full pipe would
    // not exit.
    while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0)
        output.append(chunk, got);
    CloseHandle(read_end);
    if (started) {
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    std::vector<std::string> argv;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string digits = output.substr(at, end - at);
        if (!digits.empty() && digits.back() == '\r') digits.pop_back();
        // An empty line still counts, as an empty argument: prog "" x gives three entries, the
        // second one empty.
        argv.push_back(from_hex(digits));
        at = end + 1;
    }
    return argv;
}

struct line_case {
    const char* name;
    std::string line;
};

void PrintTo(const line_case& c, std::ostream* os) {
    *os << c.name << ": " << c.line;
}

class CommandLineArgument : public ::testing::TestWithParam<line_case> {};

// Every argument's text is the C runtime's, and blanking its part of the line
// leaves the others as they were.
TEST_P(CommandLineArgument, TextAndPlaceAsTheRuntimeSplitsTheLine) {
    const std::string& line = GetParam().line;
    const std::vector<std::string> argv = runtime_argv(line);
    // A program that did not start gives an empty argv, and the loop below would then check
    // nothing.
    ASSERT_FALSE(argv.empty());
    char text[1024];
    size_t start = 0;
    size_t end = 0;
    for (size_t index = 0; index < argv.size(); ++index) {
        SCOPED_TRACE("argument " + std::to_string(index));
        const size_t length = command_line_argument(
            line.data(), line.size(), static_cast<int>(index), &start, &end, text, sizeof text);
        // Stops here on a miss, since length is used next as the size of the text.
        ASSERT_NE(length, no_argument);
        EXPECT_EQ(std::string(text, length), argv[index]);
        // The same line in wide characters gives the same places.
        const std::wstring wide(line.begin(), line.end());
        wchar_t wide_text[1024];
        size_t wide_start = 0;
        size_t wide_end = 0;
        EXPECT_EQ(command_line_argument(wide.data(), wide.size(), static_cast<int>(index),
                                        &wide_start, &wide_end, wide_text, 1024),
                  length);
        EXPECT_EQ(wide_start, start);
        EXPECT_EQ(wide_end, end);
        if (index == 0) continue;
        // Blanks replace characters one for one, so the line keeps its length. In "prog a bc d"
        // argument 2 stands at offsets 7 and 8; blanking it must leave prog, a and d.
        std::string blanked = line;
        for (size_t at = start; at < end; ++at)
            blanked[at] = ' ';
        std::vector<std::string> others = argv;
        others.erase(others.begin() + static_cast<long>(index));
        EXPECT_EQ(runtime_argv(blanked), others) << blanked;
    }
    // One past the last index must be refused, so that no more arguments are found than the
    // runtime has.
    EXPECT_EQ(command_line_argument(line.data(), line.size(), static_cast<int>(argv.size()), &start,
                                    &end, text, sizeof text),
              no_argument);
}

// Only the lines are listed, as the expected arguments come from the runtime. Backslashes are
// special just before a quote: a\\\"b c gives a\"b and c, while a\\\\"b c" d gives a\\b c and d,
// the quote there opening a quoted part.
const line_case line_cases[] = {
    {"plain", "prog a bc d"},
    {"quoted argument", "prog \"a b\" c"},
    {"quoted program", "\"C:\\a b\\prog.exe\" x \"y z\""},
    {"nothing after the quoted program", "\"C:\\a b\\prog.exe\"x y"},
    {"backslashes alone", "prog a\\\\b c\\ d\\"},
    {"escaped quote", "prog \"a\\\"b\" c"},
    {"three backslashes and a quote", "prog a\\\\\\\"b c"},
    {"four backslashes and a quote", "prog a\\\\\\\\\"b c\" d"},
    {"quote pair within quotes", "prog \"a\"\"b\" c"},
    {"empty argument", "prog \"\" x"},
    {"tabs and trailing blanks", "prog   a\t\tb  "},
    {"quotes in the middle", "prog a\"b c\"d e"},
    {"unterminated quote", "prog x \"a b"},
    {"secret", "sqlcon.exe \"select 1\" \"create user u identified by 'p w'\" 'select 2'"},
};

INSTANTIATE_TEST_SUITE_P(Windows, CommandLineArgument, ::testing::ValuesIn(line_cases),
                         name_of_case());

// A text that does not fit is no argument found: the caller then blanks more.
TEST(CommandLineArgumentSize, TextThatDoesNotFitIsNotFound) {
    const std::string line = "prog abcdef";
    char text[4];
    size_t start = 0;
    size_t end = 0;
    EXPECT_EQ(command_line_argument(line.data(), line.size(), 1, &start, &end, text, sizeof text),
              no_argument);
    // Here prog fills all four characters and is accepted: no room is kept for a terminator, so
    // the text must be read by the returned length.
    EXPECT_EQ(command_line_argument(line.data(), line.size(), 0, &start, &end, text, sizeof text),
              4u);
}

} // namespace
