// sqlcon's reading of option files against the server's own reader,
// my_print_defaults: generated trees of files (directives, groups, comments,
// quotes, escapes, includes and folders, blank runs, CR LF, long lines,
// byte-order marks, UTF-16) must give exactly the options my_print_defaults
// prints, or sqlcon must refuse the tree. Then the drifts of earlier versions
// as rows of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "client/option_files.h"

namespace {

/* === The two readers === */

struct outcome {
    // differ compares options when this is false; problem is filled on a refusal and stays empty
    // otherwise.
    bool refused = false;
    std::string options; // "--key=value\n" for each, as my_print_defaults prints them
    std::string problem;
};

// Called back through the option_sink, with context pointing at the string that collects the text.
// A null value prints the bare key and an empty one keeps the equals sign, so "ssl" gives "--ssl"
// while "user=" gives "--user=". It takes whatever it is handed, so a refusal in these tests comes
// from the reading of the files and not from an option's name or value.
option_verdict print_option(void* context, const char* key, const char* value, const char**) {
    std::string* options = static_cast<std::string*>(context);
    *options += "--" + std::string(key) + (value != nullptr ? "=" + std::string(value) : "") + "\n";
    return option_verdict::taken;
}

// sqlcon's reader on `top`, with `home` as HOME and the suffix "_sfx".
outcome read_with_sqlcon(const std::string& top, const std::string& home) {
    // The old value is copied into a string before setenv, because the pointer getenv gives may no
    // longer hold once the variable is changed.
    const char* saved = getenv("HOME");
    const std::string saved_home = saved != nullptr ? saved : "";
    setenv("HOME", home.c_str(), 1);
    outcome result;
    const option_sink sink = {print_option, &result.options};
    char problem[4096];
    result.refused = !read_option_tree(top.c_str(), "_sfx", &sink, problem, sizeof problem);
    if (result.refused) result.problem = problem;
    setenv("HOME", saved_home.c_str(), 1);
    return result;
}

// A status of -1 stands for a run without an exit status: no pipes, the time limit passed, or an
// end by signal. differ counts whatever is not 0 as a failure, so these need no handling of their
// own.
struct peer_run {
    int status = -1;
    std::string out, err;
};

// my_print_defaults on `top`, with `home` as HOME and the suffix "_sfx", from
// the root folder; given up after 10 s.
peer_run read_with_peer(const std::string& top, const std::string& home) {
    int out[2], err[2];
    peer_run run;
    if (pipe(out) != 0 || pipe(err) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        // Standard output and standard error go to separate pipes, so that a warning can be told
        // from the options; differ treats text on either one differently.
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        // From the root folder a relative include such as inc0.cnf is looked up in / and not in
        // the folder the test was started from. 126 here and 127 after execve tell the two
        // failures apart in the status that describe prints.
        if (chdir("/") != 0) _exit(126);
        // Both strings are named locals because argv and envp hold bare pointers into them, which
        // must stay valid until execve has copied them.
        const std::string file = "--defaults-file=" + top;
        const std::string home_variable = "HOME=" + home;
        char* const argv[] = {const_cast<char*>("my_print_defaults"),
                              const_cast<char*>(file.c_str()),
                              const_cast<char*>("client"),
                              const_cast<char*>("client-server"),
                              const_cast<char*>("client-mariadb"),
                              const_cast<char*>("mysql"),
                              nullptr};
        // This is the whole environment of the child, so a HOME or group suffix of whoever runs
        // the tests does not reach it. The suffix must be the one read_with_sqlcon passes to
        // read_option_tree, or the two readers would look at different groups.
        char* const envp[] = {const_cast<char*>(home_variable.c_str()),
                              const_cast<char*>("MYSQL_GROUP_SUFFIX=_sfx"),
                              const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
        execve("/usr/bin/my_print_defaults", argv, envp);
        // Reached when execve fails. _exit leaves without flushing the stdio buffers or running
        // the exit handlers that the child has as copies of the parent's.
        _exit(127);
    }
    // The parent has to give up its write ends: while one is open, read never reports the end of
    // the pipe, and the loop below would run until the deadline.
    close(out[1]);
    close(err[1]);
    // Both pipes are watched at once. Reading one to its end first could stall, with the child
    // waiting for room in the other pipe and the parent waiting for the child.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // time counts whole seconds and poll waits at most one, so the real limit is roughly 9 to 11
    // s: a start at 100.9 gives the deadline 110, which is 9.1 s away.
    const time_t deadline = time(nullptr) + 10;
    int open_pipes = 2;
    while (open_pipes > 0 && time(nullptr) < deadline) {
        if (poll(fds, 2, 1000) <= 0) continue;
        for (pollfd& fd : fds) {
            // POLLHUP counts as well as POLLIN: a pipe that is empty and closed by its writer may
            // report the hang-up alone, and the read that returns 0 must still happen for the pipe
            // to be counted as done.
            if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[65536];
            const ssize_t count = read(fd.fd, buffer, sizeof buffer);
            if (count <= 0) {
                close(fd.fd);
                // A negative descriptor is passed over by poll, by the check above and by the
                // closing loop below, so a finished pipe is neither waited for nor closed twice.
                fd.fd = -1;
                --open_pipes;
                continue;
            }
            (fd.fd == out[0] ? run.out : run.err).append(buffer, static_cast<size_t>(count));
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    // Pipes still open mean that the deadline passed. The kill has to come before waitpid, which
    // would otherwise wait for a child that may not end by itself.
    if (open_pipes > 0) kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A run that was given up stays -1 even if the child managed to exit with 0 before the signal
    // reached it, since its output may be cut short.
    run.status = open_pipes > 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

/* === Trees of files === */

struct tree_file {
    std::string path;
    std::string bytes;
    // Set with chmod after the file is written. The default lets neither group nor others write;
    // directive now and then gives 0666, which sqlcon refuses.
    mode_t mode = 0600;
};

// Files are listed in the order they were made, with included ones after the file at the top. The
// counts serve as numbers for new names, so an entry must be added before the text beneath it is
// generated.
struct tree {
    std::string dir;
    std::vector<tree_file> files; // the first one is the top file
    std::vector<std::string> folders;
};

// The text a file holds, as my_print_defaults must be given it: without a
// UTF-8 byte-order mark, and UTF-16 turned into UTF-8 (sqlcon reads both so).
std::string peer_form(const std::string& bytes) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
    const bool little = bytes.rfind("\xFF\xFE", 0) == 0, big = bytes.rfind("\xFE\xFF", 0) == 0;
    if (!little && !big) return bytes;
    std::string text;
    // Starts behind the two bytes of the mark and takes two bytes at a time; an odd byte at the
    // end is left out.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const unsigned char first = static_cast<unsigned char>(bytes[i]),
                            second = static_cast<unsigned char>(bytes[i + 1]);
        unsigned int code = little ? (second << 8 | first) : (first << 8 | second);
        // A high surrogate is joined with the unit after it: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. The extra step of 2 passes over the second unit, and the length
        // check keeps the read of it inside the string.
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const unsigned char third = static_cast<unsigned char>(bytes[i + 2]),
                                fourth = static_cast<unsigned char>(bytes[i + 3]);
            const unsigned int low = little ? (fourth << 8 | third) : (third << 8 | fourth);
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        // The code point is written in one to four bytes by its size. For "é", 0xE9, the two-byte
        // case gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | (code >> 6));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | (code >> 12));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | (code >> 18));
            text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

// UTF-8 text as UTF-16 with its mark; false when the text is no UTF-8.
bool as_utf16(const std::string& text, bool little, std::string* bytes) {
    *bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    // Appends one 16-bit unit in the chosen byte order, so 0x041C becomes 1C 04 when little and 04
    // 1C when big. The value must be below 0x10000; larger code points are split into two units
    // before they come here.
    auto unit = [&](unsigned int value) {
        const char low = static_cast<char>(value & 0xFF), high = static_cast<char>(value >> 8);
        *bytes += little ? std::string{low, high} : std::string{high, low};
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The length follows from the first byte, tested from the largest range down. Bytes 0x80
        // to 0xC1 cannot start a character and give 0, which ends the conversion. The lone 0xA0
        // that the generator uses as a blank is such a byte.
        size_t length = lead < 0x80    ? 1
                        : lead >= 0xF0 ? 4
                        : lead >= 0xE0 ? 3
                        : lead >= 0xC2 ? 2
                                       : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The mask keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        unsigned int code = length == 1 ? lead : lead & (0xFFu >> (length + 1));
        for (size_t j = 1; j < length; ++j) {
            const unsigned char next = static_cast<unsigned char>(text[i + j]);
            // On this return the output already holds the mark and the characters before the bad
            // one, so a caller must drop it when the result is false, as file_text does.
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3Fu);
        }
        if (code >= 0x10000) {
            // The reverse of the joining in peer_form: 0x1F600 less 0x10000 is 0xF600, whose upper
            // bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
        i += length;
    }
    return true;
}

// Writes the tree, reads it with both readers, and says how they differ
// (empty when they agree or sqlcon refuses).
std::string differ(const tree& files, outcome* ours, peer_run* theirs) {
    // The first pass writes the bytes as generated, marks and UTF-16 included, for sqlcon. The
    // folders must exist by now, since a stream creates none. chmod sets the exact mode, which
    // creation would limit by the umask.
    for (const tree_file& file : files.files) {
        std::ofstream(file.path, std::ios::binary | std::ios::trunc) << file.bytes;
        chmod(file.path.c_str(), file.mode);
    }
    const std::string home = files.dir + "/home";
    *ours = read_with_sqlcon(files.files[0].path, home);
    // The same paths are written over with the converted text, so the names inside the directives
    // hold for both readers. This must wait until sqlcon is done with the first form.
    for (const tree_file& file : files.files) {
        std::ofstream(file.path, std::ios::binary | std::ios::trunc) << peer_form(file.bytes);
        chmod(file.path.c_str(), file.mode);
    }
    *theirs = read_with_peer(files.files[0].path, home);
    if (ours->refused) return "";
    // Text on standard error counts as a difference even with status 0: a warning means the tool
    // did not simply accept the files, while sqlcon read them without a refusal.
    if (theirs->status != 0 || !theirs->err.empty())
        return "my_print_defaults failed or warned, and sqlcon read the files";
    // The texts are compared whole, so order and repeats count too. That matters because a later
    // value of an option replaces an earlier one.
    if (theirs->out != ours->options) return "the options read differ";
    return "";
}

// PrintToString escapes bytes that do not print, which makes a carriage return or a 0xA0 visible
// in the log. The mode comes out in decimal: 0600 shows as 384 and 0666 as 438.
std::string describe(const tree& files, const outcome& ours, const peer_run& theirs) {
    std::string text;
    for (const tree_file& file : files.files)
        text += "  file " + file.path + " (mode " + std::to_string(file.mode) +
                "): " + testing::PrintToString(file.bytes) + "\n";
    text += "  sqlcon: " +
            (ours.refused ? "refused: " + ours.problem : testing::PrintToString(ours.options)) +
            "\n";
    text += "  my_print_defaults (status " + std::to_string(theirs.status) +
            "): " + testing::PrintToString(theirs.out) + " " + testing::PrintToString(theirs.err);
    return text;
}

// A tree of random option files in a folder of its own.
class tree_maker {
  public:
    // With the same seed, folder and standard library the same tree comes out again. The
    // generator's numbers are fixed by the C++ standard, but the way uniform_int_distribution maps
    // them is left to the library.
    tree_maker(unsigned int seed, const std::string& dir) : random(seed), base(dir) {}

    tree make() {
        tree made;
        made.dir = base;
        // The top file is entered first with no text, so that index 0 and its path are settled
        // before directives are generated; a loop names exactly this entry.
        made.files.push_back({base + "/top.cnf", "", 0600});
        // The right side is evaluated first in C++17, so the element is looked up after file_text
        // has finished adding entries to the vector.
        made.files[0].bytes = file_text(&made, 0);
        return made;
    }

  private:
    // Gives 0 to limit - 1, so limit must be at least 1. All choices draw from the one generator:
    // an added or removed draw changes everything generated after it for the same seed.
    int below(int limit) { return std::uniform_int_distribution<int>(0, limit - 1)(random); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, size_t n> const T& pick(const T (&choices)[n]) {
        return choices[static_cast<size_t>(below(static_cast<int>(n)))];
    }

    std::string blank() {
        // 0xA0 stands here as a single byte and is not UTF-8, so a text that contains it fails in
        // as_utf16 and is written as plain bytes.
        static const char* const blanks[] = {" ", "\t", "  ", "\xA0", "\v", "\f", "\r", " \t "};
        return chance(40) ? pick(blanks) : "";
    }

    std::string value() {
        static const char* const pieces[] = {"a",    "b",   " ",   "#",    ";",    "\"",  "'",
                                             "\\",   "\\n", "\\s", "\\t",  "\\x",  "=",   "\t",
                                             "\xA0", "é",   "\r",  "\\\\", "\\\"", "\\'", "Мир"};
        std::string text;
        const int count = below(9);
        // Pieces are joined as they are, so an escape can also arise across a border, such as a
        // lone backslash followed by "a". With a count of 0 the value is empty.
        for (int i = 0; i < count; ++i)
            text += pick(pieces);
        if (chance(30)) {
            static const char* const quotes[] = {"\"", "'"};
            const std::string quote = pick(quotes);
            // The closing quote is drawn afresh in 20 of 100 cases and then matches half the time,
            // so about one quoted value in ten ends in the other kind of quote.
            text = quote + text + (chance(80) ? quote : pick(quotes));
        }
        return text;
    }

    std::string option_line() {
        static const char* const keys[] = {"user",           "host",   "ssl",      "ssl-ca",
                                           "ssl_ca",         "port",   "password", "a",
                                           "key with space", "k'ey",   "k\"y",     "init-command",
                                           "loose-x",        "--user", "ssl-mode", "skip-ssl"};
        // The keys include forms that the two readers might split differently: a blank or a quote
        // inside the name, leading dashes, and the same name with a dash and with an underscore.
        const std::string key = pick(keys);
        if (chance(20)) return blank() + key + blank() + (chance(20) ? " # bare" : "");
        return blank() + key + blank() + "=" + blank() + value() + blank() +
               (chance(20) ? " #c" : "") + (chance(5) ? "#'x" : "");
    }

    std::string group_line() {
        // Some names match the groups asked for, in several cases and with the suffix _sfx. Others
        // come close and must not match, such as client_sfx2 or client_server.
        static const char* const names[] = {"client",         "Client",         "CLIENT",
                                            "mysql",          "MySQL",          "client-server",
                                            "client-mariadb", "CLIENT-MARIADB", "mysqld",
                                            "mysqldump",      "client_server",  "",
                                            " client",        "client_sfx",     "MYSQL_SFX",
                                            "client_sfx2",    "cli#ent",        "mariadb-client"};
        return blank() + "[" + pick(names) + blank() + (chance(98) ? "]" : "") +
               (chance(20)   ? " # x"
                : chance(10) ? "junk"
                             : "");
    }

    std::string directive(tree* made, int depth) {
        static const char* const runs[] = {" ", "  ", "\t", "\xA0", " \t"};
        const std::string bang = chance(15) ? std::string("!") + pick(runs) : "!";
        // Six in ten are !include, three are !includedir, and one is a malformed directive.
        const int kind = below(10);
        std::string target;
        if (kind < 6) {
            // The top file already counts as one, so numbers start at inc1.cnf. The relative name
            // inc0.cnf below therefore belongs to no generated file.
            const std::string path = base + "/inc" + std::to_string(made->files.size()) + ".cnf";
            target = path;
            if (chance(10)) {
                target = "~/inc" + std::to_string(made->files.size()) + ".cnf";
                const std::string link =
                    base + "/home/inc" + std::to_string(made->files.size()) + ".cnf";
                // The link may be made before the file it points to, as files are written later by
                // differ. If it cannot be made, the directive falls back to the full path.
                if (symlink(path.c_str(), link.c_str()) != 0) target = path;
            }
            if (chance(3)) target = made->files[0].path; // a loop
            if (chance(3)) target = "inc0.cnf";          // relative
            made->files.push_back({path, "", chance(4) ? mode_t{0666} : mode_t{0600}});
            // The index is kept, not a reference: the nested file_text may add entries and move
            // the vector's storage. The same holds for the files of a folder below.
            const size_t at = made->files.size() - 1;
            std::string text = file_text(made, depth + 1);
            made->files[at].bytes = text;
            return bang + "include" + pick(runs) + target + blank();
        }
        if (kind < 9) {
            const std::string folder = base + "/dir" + std::to_string(made->folders.size());
            // Folders are made on disk right away, unlike the files in them, which differ writes
            // once the whole tree is known.
            mkdir(folder.c_str(), 0700);
            made->folders.push_back(folder);
            static const char* const names[] = {"a.cnf", "b.cnf", "B.cnf",  ".cnf",   "x.cnf.orig",
                                                "y.ini", "z.CNF", "_u.cnf", "m.y.cnf"};
            const int count = below(4);
            for (int i = 0; i < count; ++i) {
                const std::string path = folder + "/" + pick(names);
                bool known = false;
                // A name drawn twice is left out, because two entries with one path would
                // overwrite each other in differ. A folder can thus hold fewer files than count.
                for (const tree_file& file : made->files)
                    known = known || file.path == path;
                if (known) continue;
                made->files.push_back({path, "", 0600});
                const size_t at = made->files.size() - 1;
                std::string text = file_text(made, depth + 1);
                made->files[at].bytes = text;
            }
            return bang + "includedir" + pick(runs) + folder + (chance(50) ? "/" : "") + blank();
        }
        static const char* const others[] = {"INCLUDE /x.cnf", "includex /x.cnf", "include",
                                             "includedir ", "include/x.cnf"};
        return bang + pick(others);
    }

    std::string line(tree* made, int depth) {
        const int kind = below(100);
        if (kind < 10) return blank() + (chance(50) ? "#" : ";") + value();
        if (kind < 15) return blank();
        if (kind < 30) return group_line();
        // From depth 12 on this share of lines becomes plain options, which ends the recursion.
        // The bound lies past the ten levels of includes that sqlcon follows, so the refusal of
        // deeper ones can come up as well.
        if (kind < 37 && depth < 12) return directive(made, depth);
        return option_line();
    }

    std::string file_text(tree* made, int depth) {
        std::vector<std::string> lines;
        if (chance(90)) {
            static const char* const first[] = {"[client]", "[mysql]", "[mysqld]", "[client_sfx]"};
            lines.push_back(pick(first));
        }
        const int count = below(9);
        for (int i = 0; i < count; ++i)
            lines.push_back(line(made, depth));
        // Long lines, where a skipped group or a comment may take them.
        if (chance(6)) {
            // The comment line comes to 4086 to 4101 bytes and the option line to 4090 to 4105, on
            // both sides of the 4094 that the tools read at once. The [client] group after them
            // shows whether reading goes on properly.
            lines.push_back("[mysqld]");
            lines.push_back("#" + std::string(static_cast<size_t>(4085 + below(16)), 'x'));
            lines.push_back("long=" + std::string(static_cast<size_t>(4085 + below(16)), 'y'));
            lines.push_back("[client]");
            lines.push_back("a=1");
        }
        // Here the long line, 4090 to 4099 bytes, lands in whichever group is in force, so it may
        // be one that is read.
        if (chance(4))
            lines.push_back("k=" + std::string(static_cast<size_t>(4088 + below(10)), 'v'));
        const std::string end = chance(20) ? "\r\n" : "\n";
        std::string text;
        // In one file of ten the last line has no line end, which matters most for a directive
        // standing there.
        for (size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (i + 1 < lines.size() || chance(90) ? end : "");
        if (chance(5)) return "\xEF\xBB\xBF" + text;
        std::string utf16;
        // If the text cannot be converted, utf16 holds an unfinished piece and the plain text is
        // returned instead.
        if (chance(5) && as_utf16(text, chance(70), &utf16)) return utf16;
        return text;
    }

    std::mt19937 random;
    std::string base;
};

class OptionDifferential : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/sqlcon-differential-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Set before the next check, so that TearDown removes the folder even when the oracle is
        // missing and the test body does not run.
        root = pattern;
        ASSERT_EQ(access("/usr/bin/my_print_defaults", X_OK), 0)
            << "my_print_defaults (the server's package) is the oracle of this test";
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    // A fresh folder for one tree, with its home folder.
    std::string fresh(int number) {
        // The home folder must be there before a tree is generated, since directive puts links
        // into it. Numbers must differ within one root.
        const std::string dir = root + "/" + std::to_string(number);
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/home").c_str(), 0700);
        return dir;
    }

    std::string root;
};

TEST_F(OptionDifferential, GeneratedFilesGiveWhatTheServersReaderGivesOrAreRefused) {
    constexpr unsigned int seed = 21;
    constexpr int trees = 1500;
    int agreed = 0, refused = 0, differed = 0;
    std::map<std::string, int> refusals;
    for (int i = 0; i < trees; ++i) {
        const std::string dir = fresh(i);
        // Each tree has a seed of its own, so one can be generated again without those before it:
        // tree 7 comes from seed 28.
        tree_maker maker(seed + static_cast<unsigned int>(i), dir);
        const tree made = maker.make();
        outcome ours;
        peer_run theirs;
        const std::string difference = differ(made, &ours, &theirs);
        if (!difference.empty()) {
            // Every difference is counted, but only the first three are written out in full; the
            // check after the loop fails on the count.
            ++differed;
            if (differed <= 3)
                ADD_FAILURE() << "tree " << i << ": " << difference << "\n"
                              << describe(made, ours, theirs);
        } else if (ours.refused) {
            ++refused;
            std::string reason = ours.problem.substr(ours.problem.rfind(": ") + 2);
            ++refusals[reason];
        } else {
            ++agreed;
        }
        // Removed after each round and not left to TearDown, so the trees do not pile up on disk.
        const std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    EXPECT_EQ(differed, 0);
    // What was compared, for whoever reads the log.
    printf("%d trees: %d read alike, %d refused by sqlcon\n", trees, agreed, refused);
    for (const auto& [reason, count] : refusals)
        printf("  %5d %s\n", count, reason.c_str());
}

/* === The drifts of earlier versions === */

struct drift_case {
    const char* name;
    std::string text;     // the top file; "$DIR" is the tree's folder
    std::string included; // $DIR/inc.cnf, when not empty
    std::string expected; // sqlcon's options, or "refused: " and the problem's end
};

// GoogleTest finds this through the type's namespace and prints the name for a row in place of its
// raw bytes.
void PrintTo(const drift_case& c, std::ostream* out) {
    *out << c.name;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class Drifts : public OptionDifferential, public testing::WithParamInterface<drift_case> {};

// Each row as sqlcon reads it; where sqlcon reads the files, the server's
// reader agrees.
TEST_P(Drifts, ReadAsTheServersToolsReadThemOrRefused) {
    const drift_case& c = GetParam();
    const std::string dir = fresh(0);
    tree files;
    files.dir = dir;
    // $DIR is filled in for the top file alone; the included text is written as it stands. Without
    // an included text inc.cnf does not exist, while conf.d is there for every row.
    files.files.push_back({dir + "/top.cnf", replaced(c.text, "$DIR", dir), 0600});
    if (!c.included.empty()) files.files.push_back({dir + "/inc.cnf", c.included, 0600});
    mkdir((dir + "/conf.d").c_str(), 0700);
    files.files.push_back({dir + "/conf.d/a.cnf", "[client]\nfrom-folder=1\n", 0600});
    outcome ours;
    peer_run theirs;
    const std::string difference = differ(files, &ours, &theirs);
    EXPECT_EQ(difference, "") << describe(files, ours, theirs);
    const std::string refusal = "refused: ";
    if (c.expected.rfind(refusal, 0) == 0) {
        ASSERT_TRUE(ours.refused) << ours.options;
        const std::string end = c.expected.substr(refusal.size());
        // The comparison covers as many bytes as the row gives, counted from the start of the
        // problem, so a row may leave off the advice at the end of a long message.
        EXPECT_EQ(replaced(ours.problem, dir, "$DIR").substr(0, end.size()), end);
        return;
    }
    ASSERT_FALSE(ours.refused) << ours.problem;
    EXPECT_EQ(ours.options, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Drifts,
    testing::Values(
        drift_case{"two blanks after !include", "!include  $DIR/inc.cnf\n", "[client]\nssl-ca=/x\n",
                   "--ssl-ca=/x\n"},
        drift_case{"a tab after !include", "!include\t$DIR/inc.cnf\n", "[client]\nssl-ca=/x\n",
                   "--ssl-ca=/x\n"},
        drift_case{"two blanks after !includedir", "!includedir  $DIR/conf.d\n", "",
                   "--from-folder=1\n"},
        drift_case{"a header in capitals", "[Client]\nssl-verify-server-cert\n", "",
                   "--ssl-verify-server-cert\n"},
        drift_case{"a comment after a value", "[client]\nssl-ca=/ca.pem # the CA\n", "",
                   "--ssl-ca=/ca.pem\n"},
        drift_case{"an empty user", "[client]\nuser=   \n", "", "--user=\n"},
        drift_case{"unlike quotes kept", "[client]\npassword='abc\"\n", "", "--password='abc\"\n"},
        drift_case{"MySQL's TLS spellings", "[client]\nssl-mode=REQUIRED\nskip-ssl\n", "",
                   "--ssl-mode=REQUIRED\n--skip-ssl\n"},
        drift_case{"a UTF-8 byte-order mark", "\xEF\xBB\xBF[client]\nssl\n", "", "--ssl\n"},
        drift_case{"UTF-16", std::string("\xFF\xFE[\0c\0l\0i\0e\0n\0t\0]\0\n\0s\0s\0l\0\n\0", 28),
                   "", "--ssl\n"},
        // The line number in a message after a line longer than one read is
        // the line as written, where the tools count each piece.
        drift_case{"the line after a long line",
                   "[mysqld]\n#" + std::string(5000, 'x') + "\n[client]\n!includ $DIR/inc.cnf\n",
                   "", "refused: $DIR/top.cnf line 4: a directive the server's tools skip"},
        drift_case{"a long line that the tools would cut",
                   "[client]\nssl-cipher=" + std::string(4090, 'c') + "ssl\n", "",
                   "refused: $DIR/top.cnf line 2: a line longer than 4094 bytes"}));

} // namespace
