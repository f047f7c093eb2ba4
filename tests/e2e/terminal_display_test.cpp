// Results shown at a terminal: standard output is a pseudo-terminal (read byte
// for byte, its output processing off) or a tmux pane (read as a screen). Server
// text has its control bytes, and the bytes the locale cannot show, made
// visible; in a UTF-8 locale columns are laid out in screen columns, in other
// locales a byte is a column.
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "harness.h"

namespace {

// What sqlcon sent to its terminal and to standard error, and how it ended.
struct terminal_run {
    int status = -1;
    std::string screen; // every byte written to the terminal
    std::string errors;
    std::vector<long long> seen_at; // per watched text, when it was first shown (now_ms), or -1
};

// Runs sqlcon with `input` on standard input (a pipe) and a pseudo-terminal as
// standard output and controlling terminal, in the locale `lang`. The terminal
// passes the bytes on unchanged (no line-end translation). Once `key_after`
// has been shown, a key is typed on the terminal.
terminal_run run_on_terminal(const std::string& input, const std::string& lang,
                             const std::string& home, std::string key_after = "",
                             const std::vector<std::string>& watched = {}) {
    terminal_run run;
    run.seen_at.assign(watched.size(), -1);
    int master = -1, slave = -1;
    int in_pipe[2], err_pipe[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(in_pipe) != 0 ||
        pipe(err_pipe) != 0) {
        ADD_FAILURE() << "openpty or pipe: " << strerror(errno);
        return run;
    }
    termios mode;
    tcgetattr(slave, &mode);
    mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave, TCSANOW, &mode);

    std::vector<std::string> env_text{"HOME=" + home, "PATH=/usr/bin:/bin", "LANG=" + lang};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = getenv(keep)) env_text.push_back(std::string(keep) + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = sqlcon_binary();
    char* argv[] = {binary.data(), nullptr};

    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(in_pipe[0], STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        dup2(err_pipe[1], STDERR_FILENO);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(slave);
    close(in_pipe[0]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    std::string_view left = input;
    while (!left.empty()) {
        ssize_t n = write(in_pipe[1], left.data(), left.size());
        if (n <= 0) break;
        left.remove_prefix(static_cast<size_t>(n));
    }
    close(in_pipe[1]);

    // Read both to their end: the terminal gives EIO once the child has gone.
    int fds[2] = {master, err_pipe[0]};
    std::string* sinks[2] = {&run.screen, &run.errors};
    const long long deadline = now_ms() + 60000;
    while ((fds[0] >= 0 || fds[1] >= 0) && now_ms() < deadline) {
        pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
        if (poll(p, 2, 100) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || p[i].revents == 0) continue;
            char chunk[65536];
            ssize_t n = read(fds[i], chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(n));
                for (size_t w = 0; i == 0 && w < watched.size(); ++w)
                    if (run.seen_at[w] < 0 && run.screen.find(watched[w]) != std::string::npos)
                        run.seen_at[w] = now_ms();
                if (i == 0 && !key_after.empty() &&
                    run.screen.find(key_after) != std::string::npos) {
                    EXPECT_EQ(write(master, " ", 1), 1);
                    key_after.clear();
                }
            } else if (n == 0 || errno != EINTR) {
                if (i == 1) close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    // The terminal is hung up only after the child has gone.
    int status = 0;
    if (fds[0] >= 0 || fds[1] >= 0) kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    for (int fd : fds)
        if (fd >= 0) close(fd);
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Every byte from 0x80 up as visible text: how the C locale, which prints
// ASCII only, shows a text whose controls are already visible.
std::string high_bytes_escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            continue;
        }
        char hex_text[5];
        snprintf(hex_text, sizeof hex_text, "\\x%02X", byte);
        out += hex_text;
    }
    return out;
}

// One row of the table shown at the terminal: its value of VARBINARY and its
// BIT(8) byte, and how each is shown in a UTF-8 locale (in the C locale, the
// same with every high byte escaped, a byte a column).
struct display_row {
    const char* label;
    std::string value;
    unsigned char bit;
    std::string shown_utf8;
    size_t columns_utf8;
    std::string bit_shown;
    std::string shown_c() const { return high_bytes_escaped(shown_utf8); }
};

const std::vector<display_row>& display_rows() {
    static const std::vector<display_row> rows = {
        {"ascii", "plain text", 'A', "plain text", 10, "A"},
        {"cyrillic", "Мир труд", 0x07, "Мир труд", 8, "\\x07"},
        {"cjk", "漢字テスト", 0x00, "漢字テスト", 10, "\\x00"},
        {"emoji", "😀 ok", 0x1B, "😀 ok", 5, "\\x1B"},
        {"combining", "e\xCC\x81te", '\n', "e\xCC\x81te", 3, "\\n"},
        // Bytes of no UTF-8 sequence: tmux would draw them raw as nothing.
        {"invalid", "\xFF\xC3(", 0xFF, "\\xFF\\xC3(", 9, "\\xFF"},
        {"colour", "\x1B[31mred\x1B[0m", 'A', "\\x1B[31mred\\x1B[0m", 18, "A"},
        {"title", "\x1B]0;PWNED\x07", 'B', "\\x1B]0;PWNED\\x07", 16, "B"},
        {"bell", "ding\x07", '\t', "ding\\x07", 8, "\\t"},
        {"line ends", "a\r\nb\tc", '\r', "a\\r\\nb\\tc", 9, "\\r"},
        {"zero byte", std::string("a\0b", 3), 0x7F, "a\\x00b", 6, "\\x7F"},
        {"c1",
         "\xC2\x9B"
         "2J",
         'C', "\\xC2\\x9B2J", 10, "C"},
        // Valid UTF-8 the C library cannot show (U+2028, U+FFFF): a terminal
        // draws it in no agreed width, so its bytes are escaped.
        {"unprintable",
         "A\xE2\x80\xA8"
         "B\xEF\xBF\xBF",
         'D', "A\\xE2\\x80\\xA8B\\xEF\\xBF\\xBF", 26, "D"},
    };
    return rows;
}

// The name of the value column: eight letters, sixteen bytes.
const std::string value_name = "значение";

struct layout_case {
    const char* name;
    bool utf8;
    bool streaming;
};

void PrintTo(const layout_case& c, std::ostream* os) {
    *os << c.name;
}

class TerminalDisplay : public DatabaseTest {
  protected:
    static void SetUpTestSuite() { home = new std::string(make_temp_dir("sqlcon-terminal-home")); }
    static void TearDownTestSuite() {
        remove_tree(*home);
        delete home;
        home = nullptr;
    }

    void SetUp() override {
        DatabaseTest::SetUp();
        if (!set_up_went_well()) return;
        ASSERT_EQ(mysql_set_character_set(direct, "utf8mb4"), 0);
        test_sql(direct,
                 "create table " + db + ".cells (k int primary key, v varbinary(64), b bit(8))");
        std::string insert = "insert into " + db + ".cells values ";
        int k = 0;
        for (const display_row& row : display_rows()) {
            insert += k > 0 ? "," : "";
            insert += "(" + std::to_string(++k) + ", x'" + hex(row.value) + "', x'" +
                      hex(std::string(1, static_cast<char>(row.bit))) + "')";
        }
        test_sql(direct, insert);
    }

    std::string query() const {
        return "select v as `" + value_name + "`, b, k from " + db + ".cells order by k";
    }

    terminal_run run(const std::string& commands, const std::string& lang) {
        return run_on_terminal(login_answers() + commands, lang, *home);
    }

    static std::string* home;
};

std::string* TerminalDisplay::home = nullptr;

class TerminalLayout : public TerminalDisplay, public testing::WithParamInterface<layout_case> {};

// The listing, byte for byte: each cell as the terminal is sent it, padded by
// the columns it shows in; stored widths come from the names and every value
// as shown, streamed widths from the names alone.
TEST_P(TerminalLayout, CellsEscapedAndPaddedByScreenColumns) {
    const layout_case& c = GetParam();
    const std::string descriptions =
        c.utf8 ? expected_descriptions(direct, query(), c.streaming)
               : high_bytes_escaped(expected_descriptions(direct, query(), c.streaming));
    const std::vector<display_row>& rows = display_rows();

    const std::string name_shown = c.utf8 ? value_name : high_bytes_escaped(value_name);
    size_t widths[3] = {c.utf8 ? size_t{8} : name_shown.size(), 1, 1};
    if (!c.streaming) {
        for (const display_row& row : rows) {
            widths[0] = std::max(widths[0], c.utf8 ? row.columns_utf8 : row.shown_c().size());
            widths[1] = std::max(widths[1], row.bit_shown.size());
        }
        widths[2] = std::to_string(rows.size()).size();
    }
    std::string listing = descriptions;
    listing += padded_cell(name_shown, widths[0], c.utf8 ? 8 : name_shown.size());
    listing += padded_cell("b", widths[1]) + padded_cell("k", widths[2]) + "\n";
    for (size_t width : widths)
        listing += std::string(width, '=') + " ";
    listing += "\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const display_row& row = rows[i];
        const std::string shown = c.utf8 ? row.shown_utf8 : row.shown_c();
        listing += padded_cell(shown, widths[0], c.utf8 ? row.columns_utf8 : shown.size());
        listing += padded_cell(row.bit_shown, widths[1]);
        listing += padded_cell(std::to_string(i + 1), widths[2]) + "\n";
    }
    listing += "Loaded Rows: " + std::to_string(rows.size()) + "\n";

    terminal_run got =
        run(std::string(c.streaming ? "_" : "") + query() + "\n", c.utf8 ? "C.UTF-8" : "C");
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.errors, "");
    const size_t at = got.screen.find("FieldCount:");
    ASSERT_NE(at, std::string::npos) << got.screen;
    EXPECT_TRUE(same_text(got.screen.substr(at, listing.size()), listing));
    for (char control : {'\x1B', '\x07', '\0', '\r', '\t', '\xFF', '\x9B'})
        EXPECT_EQ(got.screen.find(control), std::string::npos)
            << "byte " << int(static_cast<unsigned char>(control)) << " reached the terminal";
}

const layout_case layout_cases[] = {
    {"utf8 stored", true, false},
    {"utf8 streamed", true, true},
    {"c locale stored", false, false},
    {"c locale streamed", false, true},
};

INSTANTIATE_TEST_SUITE_P(Locales, TerminalLayout, testing::ValuesIn(layout_cases),
                         [](const testing::TestParamInfo<layout_case>& param_info) {
                             std::string name = param_info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// Names of columns and tables, and error texts, are the server's text too.
TEST_F(TerminalDisplay, NamesAndErrorTextsAreEscaped) {
    const std::string statements = "select k as `red\x1B[31m`, k + 1 as `\xD0\x96` from " + db +
                                   ".cells as `t\x07` where k = 1\n";
    for (const char* lang : {"C.UTF-8", "C"}) {
        terminal_run got = run(statements, lang);
        EXPECT_EQ(got.status, 0);
        const std::string& s = got.screen;
        EXPECT_NE(s.find("   #0. red\\x1B[31m (t\\x07) - default=(null)"), std::string::npos)
            << lang << "\n"
            << s;
        const bool utf8 = std::string(lang) == "C.UTF-8";
        // Each name padded to the width of its value or itself.
        EXPECT_NE(s.find(utf8 ? "red\\x1B[31m \xD0\x96 \n=========== = \n1           2 \n"
                              : "red\\x1B[31m \\xD0\\x96 \n=========== ======== \n"
                                "1           2        \n"),
                  std::string::npos)
            << lang << "\n"
            << s;
        for (char control : {'\x1B', '\x07'})
            EXPECT_EQ(s.find(control), std::string::npos) << lang;
    }

    // The server quotes names in its errors with its own escapes; the client
    // library does not: it names the socket an option file gave.
    const std::string other_home = make_temp_dir("sqlcon-terminal-socket");
    write_file(other_home + "/.my.cnf", "[client]\nsocket=/nonexistent/\x1B]0;x\x07\n");
    // On the screen the pause's line end is CR LF: waited for after it.
    terminal_run got =
        run_on_terminal("localhost\n\nroot\n\n", "C.UTF-8", other_home, exit_pause.substr(1));
    remove_tree(other_home);
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.screen.find("Error #2002\nCan't connect to local server through socket "
                              "'/nonexistent/\\x1B]0;x\\x07' (2)\n"),
              std::string::npos)
        << got.screen;
    for (char control : {'\x1B', '\x07'})
        EXPECT_EQ(got.screen.find(control), std::string::npos);
}

// At a terminal rows go out in blocks, not one write each, but what has
// arrived is shown as soon as the client waits for more: here the server
// sends the first rows and then takes two seconds for the rest.
TEST_F(TerminalDisplay, StreamedRowsShownWhileTheServerTakesItsTime) {
    const std::string statement = "_select seq, concat('row ', seq) as t from " + db +
                                  ".seq_1_to_3000 where if(seq = 2900, sleep(2), 0) = 0\n";
    const std::vector<std::string> watched = {"\n1000 row 1000 ", "Loaded Rows: 3000\n"};
    const terminal_run got =
        run_on_terminal(login_answers() + statement, "C.UTF-8", *home, "", watched);
    EXPECT_EQ(got.status, 0);
    ASSERT_GE(got.seen_at[0], 0) << got.screen.substr(0, 2000);
    ASSERT_GE(got.seen_at[1], 0) << got.screen.substr(got.screen.size() - 200);
    EXPECT_GE(got.seen_at[1] - got.seen_at[0], 1000)
        << "the rows that had arrived waited for the end of the result";
}

// Conversion first, escaping after, at the console the conversion is for (code
// page 866): a converted byte that is a control byte on the terminal is shown,
// and widths count the converted bytes.
TEST_F(TerminalDisplay, ConvertedTextWithControlBytes) {
    // KOI8-R "Мир" with a bell and a line end; Windows-1251 "Ж", its bullet (07
    // in code page 866) and "ж".
    const std::string commands = "convert koi8r_cp866\nselect x'EDC9D2070A' as v\n"
                                 "convert cp1251_cp866\nselect x'C695E6' as v\n";
    terminal_run got = run(commands, "ru_RU.CP866");
    EXPECT_EQ(got.status, 0);
    EXPECT_NE(got.screen.find("v         \n========= \n\x8C\xA8\xE0\\x07\\n \nLoaded Rows: 1\n"),
              std::string::npos)
        << got.screen;
    EXPECT_NE(got.screen.find("v      \n====== \n\x86\\x07\xA6 \nLoaded Rows: 1\n"),
              std::string::npos)
        << got.screen;
    EXPECT_EQ(got.screen.find('\x07'), std::string::npos) << "the bell rang";
}

// Which bytes reach the terminal as they are is the locale's choice: a byte it
// prints, else its visible text. The 8-bit CSI (0x9B) is escaped wherever the
// locale does not print it; each Cyrillic console's letters pass.
struct locale_case {
    const char* name;
    const char* lang;
    const char* value_hex;
    std::string shown;
};

void PrintTo(const locale_case& c, std::ostream* os) {
    *os << c.name;
}

const locale_case locale_cases[] = {
    {"8-bit csi in the c locale", "C", "9b33316d41", "\\x9B31mA"},
    {"8-bit csi in latin-1", "en_US.ISO-8859-1", "9b33316d41", "\\x9B31mA"},
    {"latin-1 letter", "en_US.ISO-8859-1", "636166E9", "caf\xE9"},
    {"koi8-r letters", "ru_RU.KOI8-R", "EDC9D220B3A3", "\xED\xC9\xD2 \xB3\xA3"},
    {"koi8-r letters in the c locale", "C", "EDC9D2", "\\xED\\xC9\\xD2"},
    {"cp1251 letters", "ru_RU.CP1251", "CCE8F0", "\xCC\xE8\xF0"},
    {"cp866 letters", "ru_RU.CP866", "8CA8E0", "\x8C\xA8\xE0"},
    {"not utf8 in a utf8 locale", "C.UTF-8", "FFC328", "\\xFF\\xC3("},
};

// The C library has the locale (the child would fall back to C without it).
bool locale_exists(const char* lang) {
    locale_t locale = newlocale(LC_CTYPE_MASK, lang, nullptr);
    if (locale == nullptr) return false;
    freelocale(locale);
    return true;
}

class LocaleBytes : public TerminalDisplay, public testing::WithParamInterface<locale_case> {};

TEST_P(LocaleBytes, ShownAsTheLocalePrintsThem) {
    const locale_case& c = GetParam();
    ASSERT_TRUE(locale_exists(c.lang)) << "no locale " << c.lang << " (scripts/test_locales.sh)";
    terminal_run got = run("select x'" + std::string(c.value_hex) + "' as v\n", c.lang);
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.errors, "");
    const std::string rule(c.shown.size(), '=');
    EXPECT_NE(got.screen.find("\n" + padded_cell("v", c.shown.size()) + "\n" + rule + " \n" +
                              c.shown + " \nLoaded Rows: 1\n"),
              std::string::npos)
        << got.screen;
    EXPECT_EQ(got.screen.find('\x9B'), std::string::npos) << "the 8-bit CSI reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(Locales, LocaleBytes, testing::ValuesIn(locale_cases),
                         [](const testing::TestParamInfo<locale_case>& param_info) {
                             std::string name = param_info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ' || ch == '-') ch = '_';
                             return name;
                         });

// ---- On a tmux screen ----

// A tmux server of the test's own, on its own socket, whose panes stay on the
// screen after their program has ended.
class Tmux {
  public:
    Tmux() : dir(make_temp_dir("sqlcon-tmux")) {
        write_file(dir + "/tmux.conf", "set -g remain-on-exit on\nset -g history-limit 5000\n");
    }
    ~Tmux() {
        command("kill-server");
        remove_tree(dir);
    }

    // Output of one tmux command.
    std::string command(const std::string& arguments) {
        std::string line =
            "tmux -S '" + dir + "/socket' -f '" + dir + "/tmux.conf' " + arguments + " 2>/dev/null";
        return command_output(line);
    }

    // A new session running `shell_command` in a 240 x 100 pane.
    void start(const std::string& session, const std::string& shell_command) {
        command("new-session -d -s " + session + " -x 240 -y 100 \"" + shell_command + "\"");
    }

    // Waits until the session's program has ended; true when it did in time.
    bool wait_dead(const std::string& session, int timeout_ms = 30000) {
        const long long deadline = now_ms() + timeout_ms;
        while (now_ms() < deadline) {
            if (value(session, "pane_dead") == "1") return true;
            poll(nullptr, 0, 20);
        }
        return false;
    }

    std::string value(const std::string& session, const std::string& format) {
        std::string out = command("display-message -p -t " + session + " '#{" + format + "}'");
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    // The lines of the pane and its history.
    std::vector<std::string> lines(const std::string& session) {
        return split_lines(command("capture-pane -p -S - -E - -t " + session));
    }

    std::string dir;
};

// The screen column at which byte `at` of a captured line is shown.
size_t screen_column(const std::string& line, size_t at) {
    mbstate_t state{};
    size_t columns = 0;
    for (size_t i = 0; i < at;) {
        wchar_t wc;
        size_t n = mbrtowc(&wc, line.data() + i, at - i, &state);
        if (n == 0 || n > at - i) return static_cast<size_t>(-1); // not UTF-8: tmux keeps none
        int w = wcwidth(wc);
        columns += w < 0 ? 1 : static_cast<size_t>(w);
        i += n;
    }
    return columns;
}

class TmuxScreen : public TerminalDisplay {
  protected:
    void SetUp() override {
        TerminalDisplay::SetUp();
        if (!set_up_went_well()) return;
        locale_before = setlocale(LC_CTYPE, nullptr);
        ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    }
    void TearDown() override {
        if (!locale_before.empty()) setlocale(LC_CTYPE, locale_before.c_str());
        TerminalDisplay::TearDown();
    }

    // Runs sqlcon in a UTF-8 pane with `commands` after the login from a file.
    void run_in_pane(Tmux& tmux, const std::string& session, const std::string& commands) {
        const std::string input = tmux.dir + "/" + session + ".in";
        write_file(input, login_answers() + commands);
        std::string environment = "HOME=" + *home + " PATH=/usr/bin:/bin LANG=C.UTF-8";
        for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* v = getenv(keep)) environment += std::string(" ") + keep + "=" + v;
        tmux.start(session, "env -i " + environment + " " + sqlcon_binary() + " < " + input);
        ASSERT_TRUE(tmux.wait_dead(session));
    }

    std::string locale_before;
};

// Every column starts at the same screen column on every line, the row of
// bytes that are not UTF-8 too: the separator's runs of "=" give the starts,
// and each header and row cell, found behind the shown text before it, must
// begin there.
TEST_F(TmuxScreen, EveryColumnStartsAtTheSameScreenColumn) {
    Tmux tmux;
    std::string rows_query =
        "select v as `" + value_name + "`, b, k from " + db + ".cells where k in (";
    std::vector<const display_row*> shown;
    for (size_t i = 0; i < display_rows().size(); ++i) {
        rows_query += (shown.empty() ? "" : ",") + std::to_string(i + 1);
        shown.push_back(&display_rows()[i]);
    }
    rows_query += ") order by k";
    run_in_pane(tmux, "table", rows_query + "\n");
    const std::vector<std::string> lines = tmux.lines("table");

    size_t header = 0;
    while (header < lines.size() && lines[header].rfind(value_name, 0) != 0)
        ++header;
    ASSERT_LT(header + 2 + shown.size(), lines.size()) << "no listing on the screen";
    const std::string& separator = lines[header + 1];
    std::vector<size_t> starts;
    for (size_t i = 0; i < separator.size(); ++i)
        if (separator[i] == '=' && (i == 0 || separator[i - 1] == ' ')) starts.push_back(i);
    ASSERT_EQ(starts.size(), 3u) << separator;

    // The texts of each line's first two cells, as the screen holds them.
    std::vector<std::vector<std::string>> cells{{value_name, "b"}};
    for (const display_row* row : shown)
        cells.push_back({row->shown_utf8, row->bit_shown});
    for (size_t line = 0; line < cells.size(); ++line) {
        const std::string& text = lines[header + (line == 0 ? 0 : line + 1)];
        SCOPED_TRACE(text);
        size_t at = 0;
        for (size_t column = 1; column < 3; ++column) {
            const std::string& before = cells[line][column - 1];
            ASSERT_EQ(text.compare(at, before.size(), before), 0) << "column " << column;
            at += before.size();
            while (at < text.size() && text[at] == ' ')
                ++at;
            EXPECT_EQ(screen_column(text, at), starts[column]) << "column " << column;
        }
    }
    EXPECT_EQ(lines[header + 1 + cells.size()], "Loaded Rows: " + std::to_string(shown.size()));
}

// A cell holding OSC 0 and OSC 2 leaves the window title as it was; a program
// that sends them raw does change it on the same tmux, so the check can fail.
TEST_F(TmuxScreen, WindowTitleStaysAfterAnOscCell) {
    Tmux tmux;
    tmux.start("raw", "printf '\\033]2;PWNED\\007'");
    ASSERT_TRUE(tmux.wait_dead("raw"));
    ASSERT_EQ(tmux.value("raw", "pane_title"), "PWNED") << "tmux did not take a title at all";

    const std::string title_before = tmux.value("raw", "host");
    run_in_pane(tmux, "cell", "select x'" + hex("\x1B]0;PWNED\x07\x1B]2;PWNED\x1B\\") + "' as v\n");
    EXPECT_NE(tmux.value("cell", "pane_title"), "PWNED");
    EXPECT_EQ(tmux.value("cell", "pane_title"), title_before);
    bool shown = false;
    for (const std::string& line : tmux.lines("cell"))
        shown |= line == "\\x1B]0;PWNED\\x07\\x1B]2;PWNED\\x1B\\";
    std::string screen;
    for (const std::string& line : tmux.lines("cell"))
        screen += line + "\n";
    EXPECT_TRUE(shown) << "the cell is not on the screen as visible text:\n" << screen;
}

} // namespace
