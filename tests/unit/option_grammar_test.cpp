// The grammar of option files: pieces split as the server's own tools split
// them (each row was checked against my_print_defaults), files cut into
// pieces as they read them, byte-order marks and UTF-16, and the groups read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/option_grammar.h"

namespace {

std::string shown(const char* text) {
    return text == nullptr ? "(none)" : "'" + std::string(text) + "'";
}

struct piece_case {
    std::string piece;
    piece_kind kind;
    const char* text;  // null: none
    const char* value; // null: none
};

void PrintTo(const piece_case& c, std::ostream* out) {
    *out << testing::PrintToString(c.piece);
}

class Pieces : public testing::TestWithParam<piece_case> {};

TEST_P(Pieces, SplitAsTheServersToolsSplitThem) {
    const piece_case& c = GetParam();
    std::string buffer = c.piece;
    const option_piece piece = parse_option_piece(buffer.data());
    EXPECT_EQ(piece.kind, c.kind);
    EXPECT_EQ(shown(piece.text), shown(c.text));
    EXPECT_EQ(shown(piece.value), shown(c.value));
}

constexpr piece_kind blank = piece_kind::blank, include = piece_kind::include,
                     include_dir = piece_kind::include_dir, group = piece_kind::group,
                     option = piece_kind::option;

INSTANTIATE_TEST_SUITE_P(
    Lines, Pieces,
    testing::Values(
        // Blanks and comments: the tools' white space includes byte 160.
        piece_case{"\n", blank, nullptr, nullptr},
        piece_case{" \t\v\f\r\n", blank, nullptr, nullptr},
        piece_case{"\xA0# x\n", blank, nullptr, nullptr},
        piece_case{"  ; x\n", blank, nullptr, nullptr},
        // Group headers: the name keeps its leading blanks; what follows "]" is dropped.
        piece_case{"[client]\n", group, "client", nullptr},
        piece_case{"  [client \t\xA0] # x\n", group, "client", nullptr},
        piece_case{"[ client]\n", group, " client", nullptr},
        piece_case{"[cli#ent]\n", group, "cli#ent", nullptr},
        piece_case{"[client]]\n", group, "client", nullptr}, piece_case{"[]\n", group, "", nullptr},
        piece_case{"[client\n", piece_kind::broken_group, nullptr, nullptr},
        // Options: a "#" outside quotes ends the line, ";" does not.
        piece_case{"user=a #b\n", option, "user", "a"},
        piece_case{"user=a#b\n", option, "user", "a"},
        piece_case{"user='a#b'\n", option, "user", "a#b"},
        piece_case{"user=a;b\n", option, "user", "a;b"},
        piece_case{"ke#y=v\n", option, "ke", nullptr},
        // A quote in the key opens as well.
        piece_case{"k'ey=v#a'l\n", option, "k'ey", "v#a'l"},
        piece_case{"ssl ca = x \r\n", option, "ssl ca", "x"},
        piece_case{"user\n", option, "user", nullptr}, piece_case{"user=\n", option, "user", ""},
        piece_case{"user=   \n", option, "user", ""}, piece_case{"a = \t\n", option, "a", ""},
        piece_case{"u=\xA0"
                   "1\xA0\n",
                   option, "u", "1"},
        piece_case{"u=1\rv=2\n", option, "u", "1\rv=2"}, piece_case{"a==\n", option, "a", "="},
        piece_case{"a=b=c\n", option, "a", "b=c"}, piece_case{"a\\=1\n", option, "a\\", "1"},
        piece_case{"'a=1\n", option, "'a", "1"},
        piece_case{"=value\n", piece_kind::nameless_option, nullptr, nullptr},
        // Quotes: one pair of like quotes goes, a single or unlike one stays.
        piece_case{"u='abc\"\n", option, "u", "'abc\""}, piece_case{"u=\"\n", option, "u", "\""},
        piece_case{"u=\"\"\n", option, "u", ""}, piece_case{"u=\"a\"b\"\n", option, "u", "a\"b"},
        piece_case{"a='b'c'\n", option, "a", "b'c"},
        piece_case{"a=\"b\" \"\n", option, "a", "b\" "},
        piece_case{"u='a' 'b'\n", option, "u", "a' 'b"},
        // Escapes, and a backslash before anything else kept with it.
        piece_case{"u=a\\nb\\tc\\rd\\be\\sf\\\\g\\\"h\\'i\\xj\\\n", option, "u",
                   "a\nb\tc\rd\be f\\g\"h'i\\xj\\"},
        piece_case{"a = \\s\n", option, "a", " "}, piece_case{"a=x\\\n", option, "a", "x\\"},
        piece_case{"a='b\\'\n", option, "a", "b\\"},
        // Inside quotes a backslash protects a quote from closing them.
        piece_case{"u=\"a\\\"#b\"\n", option, "u", "a\"#b"},
        piece_case{"a='\\''#\n", option, "a", "'"},
        // Outside quotes it does not protect "#", and a quote after it opens.
        piece_case{"u=a\\#b\n", option, "u", "a\\"},
        piece_case{"a=b\\\"#c\"\n", option, "a", "b\"#c\""},
        // Directives: any run of blanks after "!" and after the name.
        piece_case{"!include /a.cnf\n", include, "/a.cnf", nullptr},
        piece_case{"!include  /a.cnf\n", include, "/a.cnf", nullptr},
        piece_case{"!include\t/a.cnf \t\r\n", include, "/a.cnf", nullptr},
        piece_case{"!\t include\xA0/a.cnf\n", include, "/a.cnf", nullptr},
        piece_case{"!includedir  /etc/conf.d/\n", include_dir, "/etc/conf.d/", nullptr},
        piece_case{"!include /a.cnf # c\n", include, "/a.cnf # c", nullptr},
        piece_case{"!include \"/a.cnf\"\n", include, "\"/a.cnf\"", nullptr},
        piece_case{"!include\n", piece_kind::directive_no_path, nullptr, nullptr},
        piece_case{"!includedir   \n", piece_kind::directive_no_path, nullptr, nullptr},
        piece_case{"!include/a.cnf\n", piece_kind::other_directive, nullptr, nullptr},
        piece_case{"!INCLUDE /a.cnf\n", piece_kind::other_directive, nullptr, nullptr},
        piece_case{"!includex /a.cnf\n", piece_kind::other_directive, nullptr, nullptr},
        piece_case{"!\n", piece_kind::other_directive, nullptr, nullptr}));

TEST(Pieces, ADirectiveWithoutALineEndLosesTheLastByteOfItsPath) {
    std::string last = "!include /a.cnf";
    option_piece piece = parse_option_piece(last.data());
    EXPECT_EQ(piece.kind, piece_kind::include);
    EXPECT_STREQ(piece.text, "/a.cn");
    EXPECT_TRUE(piece.path_loses_last_byte);
    // A blank at the end is what goes; the path is whole.
    std::string blank_end = "!include /a.cnf \r";
    piece = parse_option_piece(blank_end.data());
    EXPECT_STREQ(piece.text, "/a.cnf");
    EXPECT_FALSE(piece.path_loses_last_byte);
    std::string one_byte = "!include x";
    EXPECT_EQ(parse_option_piece(one_byte.data()).kind, piece_kind::directive_no_path);
    std::string ended = "!include /a.cnf\n";
    EXPECT_FALSE(parse_option_piece(ended.data()).path_loses_last_byte);
}

// The pieces of a whole file, as its bytes arrive in chunks of `chunk`.
struct cut_file {
    std::vector<std::string> pieces;
    std::string problem; // empty when read to the end
};

cut_file cut(const std::string& bytes, size_t chunk) {
    option_text_cutter cutter;
    start_option_text(&cutter);
    cut_file result;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t from = 0; from < bytes.size(); from += chunk) {
        const unsigned char* at = data + from;
        const unsigned char* end = data + std::min(bytes.size(), from + chunk);
        for (;;) {
            const cut_step step = cut_option_text(&cutter, &at, end);
            if (step == cut_step::need_more) break;
            if (step == cut_step::bad_text) {
                result.problem = cutter.problem;
                return result;
            }
            result.pieces.push_back(cutter.piece);
        }
    }
    const cut_step last = finish_option_text(&cutter);
    if (last == cut_step::piece) result.pieces.push_back(cutter.piece);
    if (last == cut_step::bad_text) result.problem = cutter.problem;
    return result;
}

std::string utf16(const std::u16string& text, bool little) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += little ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

TEST(OptionText, PiecesEndAtLineEndsOrAfter4094Bytes) {
    const std::string long_line(4095, 'a');
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, size_t{100000}}) {
        SCOPED_TRACE(chunk);
        const cut_file file = cut("[client]\r\nu=1\n" + long_line + "\nlast", chunk);
        ASSERT_EQ(file.problem, "");
        const std::vector<std::string> expected = {"[client]\r\n", "u=1\n", std::string(4094, 'a'),
                                                   "a\n", "last"};
        EXPECT_EQ(file.pieces, expected);
    }
    // 4094 bytes and the line end: the line end is a piece of its own.
    const cut_file exact = cut(std::string(4094, 'b') + "\n", 5);
    EXPECT_EQ(exact.pieces, (std::vector<std::string>{std::string(4094, 'b'), "\n"}));
    EXPECT_TRUE(cut("", 1).pieces.empty());
}

TEST(OptionText, ByteOrderMarksAndUtf16) {
    const std::string text = "[client]\r\nuser=Мир\xF0\x9F\x98\x80\n";
    const std::u16string text16 = u"[client]\r\nuser=Мир\U0001F600\n";
    const std::vector<std::string> pieces = {"[client]\r\n", "user=Мир\xF0\x9F\x98\x80\n"};
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{1000}}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(cut("\xEF\xBB\xBF" + text, chunk).pieces, pieces);
        EXPECT_EQ(cut(utf16(text16, true), chunk).pieces, pieces);
        EXPECT_EQ(cut(utf16(text16, false), chunk).pieces, pieces);
    }
    // The start of a mark that is none is text; a mark later on is text too.
    EXPECT_EQ(cut("\xEF\xBBx\n", 1).pieces, std::vector<std::string>{"\xEF\xBBx\n"});
    EXPECT_EQ(cut("\xEF", 1).pieces, std::vector<std::string>{"\xEF"});
    EXPECT_EQ(cut("\xFF\n", 1).pieces, std::vector<std::string>{"\xFF\n"});
    EXPECT_EQ(cut("a\n\xEF\xBB\xBF"
                  "b\n",
                  2)
                  .pieces,
              (std::vector<std::string>{"a\n", "\xEF\xBB\xBF"
                                               "b\n"}));
}

TEST(OptionText, WhatIsNoTextEndsTheReading) {
    const std::string not_utf16 = "the file starts with a UTF-16 byte-order mark but is no valid "
                                  "UTF-16 text; save it as UTF-8";
    const std::string zero = "a zero byte, where the server's tools stop reading the line";
    struct bad_case {
        std::string bytes;
        std::string problem;
        size_t pieces_before;
    };
    const bad_case cases[] = {
        {std::string("[client]\nu=a\0b\n", 15), zero, 1},
        {utf16(u"a\n", true) + "x", not_utf16, 1},                    // half a unit at the end
        {utf16(u"a\n\xDC00", true), not_utf16, 1},                    // a low half alone
        {utf16(u"a\n\xD800", false), not_utf16, 1},                   // a high half at the end
        {utf16(u"a\n\xD800x", true), not_utf16, 1},                   // a high half and no low one
        {utf16(std::u16string(u"a\n") + char16_t{0}, true), zero, 1}, // a zero character
        {std::string("\0[\0c\0", 5), zero, 0},                        // UTF-16 without a mark
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const cut_file file = cut(c.bytes, 3);
        EXPECT_EQ(file.problem, c.problem);
        EXPECT_EQ(file.pieces.size(), c.pieces_before);
    }
}

TEST(GroupIsRead, TheFourGroupsInAnyCaseAndWithTheSuffix) {
    for (const char* name : {"client", "Client", "CLIENT", "client-server", "Client-SERVER",
                             "client-mariadb", "mysql", "MySQL"})
        EXPECT_TRUE(group_is_read(name, nullptr)) << name;
    for (const char* name : {"mysqld", "mariadb", "mariadb-client", "client_server", " client",
                             "clien", "clientx", "", "client_x"})
        EXPECT_FALSE(group_is_read(name, nullptr)) << name;
    EXPECT_TRUE(group_is_read("client_x", "_x"));
    EXPECT_TRUE(group_is_read("CLIENT_X", "_x"));
    EXPECT_TRUE(group_is_read("mysql_X", "_x"));
    EXPECT_TRUE(group_is_read("client", "_x"));
    EXPECT_FALSE(group_is_read("client_xy", "_x"));
    EXPECT_FALSE(group_is_read("client_", "_x"));
    EXPECT_FALSE(group_is_read("client_x", ""));
    // Latin-1's capitals, as the tools compare.
    EXPECT_TRUE(group_is_read("client_\xC9", "_\xE9"));
}

} // namespace
