/*
 * Checks how raw terminal bytes become keys, first one key at a time and then as whole streams.
 * The table cases and the cut-off cases call decode_key directly and compare the kind, the length
 * taken, the key and the modifiers. The stream tests go through decode_stream, which runs
 * input_decode_all over a complete string and has collect turn each reported event into a
 * seen_event. Those tests then compare the recorded list in order, ending event included.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_name.h"
#include "console/key_decoder.h"
#include "console/terminal_input.h"

namespace {

struct key_case {
    const char* name;
    // Filled from a plain literal, which stops at the first zero byte, so a case that needs a zero
    // byte must build its string with an explicit size.
    std::string bytes; // what the terminal sent; the first key is decoded
    bool utf8;
    key_kind kind;
    // Counts only the first key's bytes, not the whole input: "\x1b[1;5Cx" has 7 bytes and gives
    // 6, as the x belongs to the next key.
    size_t length;
    named_key key;
    unsigned modifiers;
};

// googletest finds this by argument-dependent lookup, so it must stay in the same namespace as
// key_case. PrintToString quotes and escapes the bytes, so a failed case does not send live escape
// sequences to the terminal.
void PrintTo(const key_case& c, std::ostream* os) {
    *os << c.name << ": " << testing::PrintToString(c.bytes) << (c.utf8 ? " in UTF-8" : "");
}

constexpr unsigned none = 0;

// Each with more bytes behind it, so that a key that takes too much shows.
const key_case keys[] = {
    {"letter", "ab", true, key_kind::character, 1, named_key::none, none},
    {"two byte utf-8", "\xd0\xb6x", true, key_kind::character, 2, named_key::none, none},
    {"four byte utf-8", "\xf0\x9f\x98\x80x", true, key_kind::character, 4, named_key::none, none},
    {"koi8-r letter alone", "\xd6\xd9", false, key_kind::character, 1, named_key::none, none},
    {"broken utf-8 ends early", "\xd0x", true, key_kind::character, 1, named_key::none, none},
    {"stray continuation byte", "\xb6x", true, key_kind::character, 1, named_key::none, none},
    {"escape then letter: meta",
     "\x1b"
     "b",
     true, key_kind::character, 1, named_key::none, none},
    {"up", "\x1b[Ax", true, key_kind::sequence, 3, named_key::up, none},
    {"application mode down", "\x1bOBx", true, key_kind::sequence, 3, named_key::down, none},
    {"ctrl right", "\x1b[1;5Cx", true, key_kind::sequence, 6, named_key::right, key_ctrl},
    {"alt left", "\x1b[1;3Dx", true, key_kind::sequence, 6, named_key::left, key_alt},
    {"shift left", "\x1b[1;2Dx", true, key_kind::sequence, 6, named_key::left, key_shift},
    {"ctrl up", "\x1b[1;5Ax", true, key_kind::sequence, 6, named_key::up, key_ctrl},
    // xterm's largest modifier parameter: 1 + Shift, Alt, Ctrl and Meta.
    {"all four modifiers", "\x1b[1;16Cx", true, key_kind::sequence, 7, named_key::right,
     key_shift | key_alt | key_ctrl | key_meta},
    {"modifier past xterm's", "\x1b[1;17Cx", true, key_kind::sequence, 7, named_key::right, none},
    {"modifier 1 is none", "\x1b[1;1Cx", true, key_kind::sequence, 6, named_key::right, none},
    {"rxvt alt left", "\x1b\x1b[Dx", true, key_kind::sequence, 4, named_key::left,
     key_alt | key_esc_first},
    {"rxvt ctrl right", "\x1bOcx", true, key_kind::sequence, 3, named_key::right, key_ctrl},
    {"rxvt shift up", "\x1b[ax", true, key_kind::sequence, 3, named_key::up, key_shift},
    {"home", "\x1b[Hx", true, key_kind::sequence, 3, named_key::home, none},
    {"home as 1~", "\x1b[1~x", true, key_kind::sequence, 4, named_key::home, none},
    {"end as 4~", "\x1b[4~x", true, key_kind::sequence, 4, named_key::end, none},
    {"ss3 end", "\x1bOFx", true, key_kind::sequence, 3, named_key::end, none},
    {"insert", "\x1b[2~x", true, key_kind::sequence, 4, named_key::insert, none},
    {"delete", "\x1b[3~x", true, key_kind::sequence, 4, named_key::delete_key, none},
    {"ctrl delete", "\x1b[3;5~x", true, key_kind::sequence, 6, named_key::delete_key, key_ctrl},
    {"page up", "\x1b[5~x", true, key_kind::sequence, 4, named_key::page_up, none},
    {"ctrl page down", "\x1b[6;5~x", true, key_kind::sequence, 6, named_key::page_down, key_ctrl},
    {"rxvt ctrl page down", "\x1b[6^x", true, key_kind::sequence, 4, named_key::page_down,
     key_ctrl},
    {"f1 ss3", "\x1bOPx", true, key_kind::sequence, 3, named_key::f1, none},
    {"shift f1", "\x1b[1;2Px", true, key_kind::sequence, 6, named_key::f1, key_shift},
    {"linux console f3", "\x1b[[Cx", true, key_kind::sequence, 4, named_key::f3, none},
    {"f5", "\x1b[15~x", true, key_kind::sequence, 5, named_key::f5, none},
    {"f12", "\x1b[24~x", true, key_kind::sequence, 5, named_key::f12, none},
    {"ctrl alt f12", "\x1b[24;7~x", true, key_kind::sequence, 7, named_key::f12,
     key_ctrl | key_alt},
    {"unknown csi is still one key", "\x1b[?99;1;2zx", true, key_kind::sequence, 10,
     named_key::none, none},
    {"csi cut by a control byte", "\x1b[12\x03x", true, key_kind::sequence, 4, named_key::none,
     none},
    {"paste start", "\x1b[200~text", true, key_kind::paste_begin, 6, named_key::none, none},
    {"paste end outside a paste", "\x1b[201~x", true, key_kind::sequence, 6, named_key::none, none},
};

class KeyDecoder : public testing::TestWithParam<key_case> {};

// Modifiers are compared as a whole value, so an extra bit fails as surely as a missing one:
// rxvt's Alt+Left must carry key_esc_first beside key_alt, while xterm's must not.
TEST_P(KeyDecoder, TakesOneWholeKey) {
    const key_case& c = GetParam();
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    // The false says that more input may still come. Each case must therefore be settled by the
    // bytes it has: "\xd0x" gives a one-byte character at once, since x cannot continue the
    // sequence.
    key_event got = decode_key(bytes, c.bytes.size(), false, c.utf8);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.key, c.key);
    EXPECT_EQ(got.modifiers, c.modifiers);
}

// The last argument makes the test names. googletest needs them unique within the suite, so two
// rows must not share a name.
INSTANTIATE_TEST_SUITE_P(Table, KeyDecoder, testing::ValuesIn(keys), name_of_case());

// A key whose rest has not come yet waits for it; once no more comes, what
// is there is one key.
TEST(KeyDecoderCut, WaitsForTheRestThenTakesWhatCame) {
    // Each start is a proper beginning of something longer; the last is two bytes of a three-byte
    // UTF-8 character.
    for (const std::string& start :
         {std::string("\x1b"), std::string("\x1b["), std::string("\x1b[1;5"), std::string("\x1bO"),
          std::string("\x1b\x1b"), std::string("\x1b[["), std::string("\xe2\x82")}) {
        SCOPED_TRACE(testing::PrintToString(start));
        const auto* bytes = reinterpret_cast<const unsigned char*>(start.data());
        EXPECT_EQ(decode_key(bytes, start.size(), false, true).kind, key_kind::incomplete);
        key_event at_end = decode_key(bytes, start.size(), true, true);
        // Only bounds are checked here, as the starts do not all end as the same kind of key. A
        // length of 0 would leave a reading loop standing still, and one above the size would step
        // past the input: "\x1b[1;5" may take 1 to 5 bytes.
        EXPECT_NE(at_end.kind, key_kind::incomplete);
        EXPECT_GE(at_end.length, 1u);
        EXPECT_LE(at_end.length, start.size());
    }
}

// ---- Whole streams: what the reader makes of them ----

struct seen_event {
    // Modifiers are not recorded, so the stream tests cannot tell Ctrl+Right from Right; the table
    // above covers that.
    input_kind kind;
    std::string bytes;
    named_key key;
};

void collect(const input_event& event, void* context) {
    auto* seen = static_cast<std::vector<seen_event>*>(context);
    // An event may carry no bytes, and a string must not be built from a null pointer. Copying
    // also frees the tests from how long the event's own pointer stays valid.
    std::string bytes = event.bytes != nullptr
                            ? std::string(reinterpret_cast<const char*>(event.bytes), event.length)
                            : std::string();
    seen->push_back({event.kind, bytes, event.key.key});
}

std::vector<seen_event> decode_stream(const std::string& stream) {
    std::vector<seen_event> seen;
    input_decode_all(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), true,
                     collect, &seen);
    return seen;
}

TEST(InputStream, APasteIsOneEventOfAnyLength) {
    std::string text;
    // Each line ends in a carriage return, which would arrive as a key of its own if the paste
    // were not kept whole.
    for (int i = 0; i < 60; ++i)
        text += "select " + std::to_string(i) + " as leak" + std::to_string(i) + ";\r";
    // Takes the text past 65536 bytes, so a length kept in 16 bits or a 64 KiB buffer would show.
    text += std::string(70000, 'x');
    // An ESC inside the text and a marker's beginning are text.
    text += "\x1b[A\x1b[201";
    // The text's unfinished "\x1b[201" runs straight into the real end marker, so the search for
    // the marker has to start afresh at the second ESC and still give the first one back as text.
    const std::vector<seen_event> seen = decode_stream("a\x1b[200~" + text + "\x1b[201~b");
    // Four events: a, the paste, b and the end. ASSERT stops the test here on a wrong count,
    // before the indexing below could run past the vector.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].bytes, "a");
    EXPECT_EQ(seen[1].kind, input_kind::paste);
    EXPECT_EQ(seen[1].bytes, text);
    EXPECT_EQ(seen[2].bytes, "b");
    EXPECT_EQ(seen[3].kind, input_kind::ended);
}

TEST(InputStream, EveryCommonKeyIsOneEvent) {
    const std::string stream = "s\x1b[1;5C\x1b[1;3D\x1b[1;2D\x1b[1;5A\x1b[3;5~\x1b[5~\x1b[6~"
                               "\x1b[15~\x1b[24~\x1b[2~\x1bOH\x1b[F\xd0\xb6";
    const std::vector<seen_event> seen = decode_stream(stream);
    const named_key expected[] = {named_key::none,    named_key::right,     named_key::left,
                                  named_key::left,    named_key::up,        named_key::delete_key,
                                  named_key::page_up, named_key::page_down, named_key::f5,
                                  named_key::f12,     named_key::insert,    named_key::home,
                                  named_key::end,     named_key::none};
    // The extra one is the closing event: 14 keys give 15 events. A sequence split in two, or two
    // keys merged, changes the count.
    ASSERT_EQ(seen.size(), std::size(expected) + 1);
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(seen[i].kind, input_kind::key) << i;
        EXPECT_EQ(seen[i].key, expected[i]) << i;
    }
    EXPECT_EQ(seen.front().bytes, "s");
    // The last key is a two-byte character, so its bytes must arrive together in one event.
    EXPECT_EQ(seen[std::size(expected) - 1].bytes, "\xd0\xb6");
}

TEST(InputStream, APasteCutByTheEndOfInputGivesWhatCame) {
    const std::vector<seen_event> seen = decode_stream("\x1b[200~half a pas");
    // The unfinished paste is still one event, with its start marker left out, and one more event
    // follows it.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, input_kind::paste);
    EXPECT_EQ(seen[0].bytes, "half a pas");
}

} // namespace
