// The terminal's reader against a scripted terminal that hands its bytes out
// in any split: the same stream gives the same events however its reads
// split, a pause longer than the sequence gap ends a key but not a paste, and
// the reader never reads more often than the stream needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/terminal_input.h"
#include "platform/terminal.h"

namespace {

// The terminal: its bytes in bursts; after a burst marked `pause` no byte
// comes for longer than the sequence gap.
struct scripted_terminal {
    std::vector<std::string> bursts;
    std::vector<bool> pause_after;
    size_t burst = 0;
    size_t at = 0;
    bool pause_told = false;
    size_t reads = 0;
    size_t most_reads = 0; // past this the reader loops: the terminal ends and the test fails
};

long scripted_read(unsigned char* buffer, size_t size, int timeout_ms, void* context) {
    scripted_terminal& t = *static_cast<scripted_terminal*>(context);
    if (++t.reads > t.most_reads) return 0;
    while (t.burst < t.bursts.size() && t.at == t.bursts[t.burst].size()) {
        if (t.pause_after[t.burst] && !t.pause_told && timeout_ms >= 0) {
            t.pause_told = true;
            return read_nothing;
        }
        ++t.burst;
        t.at = 0;
        t.pause_told = false;
    }
    if (t.burst == t.bursts.size()) return 0;
    const std::string& bytes = t.bursts[t.burst];
    const size_t n = std::min(size, bytes.size() - t.at);
    memcpy(buffer, bytes.data() + t.at, n);
    t.at += n;
    return static_cast<long>(n);
}

struct seen_event {
    input_kind kind;
    std::string bytes;
    named_key key;
    bool operator==(const seen_event& other) const {
        return kind == other.kind && bytes == other.bytes && key == other.key;
    }
};

void PrintTo(const seen_event& e, std::ostream* os) {
    *os << static_cast<int>(e.kind) << ":" << testing::PrintToString(e.bytes) << ":"
        << static_cast<int>(e.key);
}

seen_event seen(const input_event& event) {
    return {event.kind,
            event.bytes != nullptr
                ? std::string(reinterpret_cast<const char*>(event.bytes), event.length)
                : std::string(),
            event.key.key};
}

// What the reader gives for the terminal, up to and with its end.
std::vector<seen_event> read_all(scripted_terminal& terminal) {
    size_t total = 0;
    for (const std::string& burst : terminal.bursts)
        total += burst.size();
    // One read a byte, one more at each burst's end and at a pause.
    terminal.most_reads = total + 2 * terminal.bursts.size() + 2;
    input_reader reader{nullptr, 0, 0, 0, false, false, scripted_read, &terminal};
    std::vector<seen_event> events;
    for (;;) {
        events.push_back(seen(input_reader_next(&reader, true)));
        if (events.back().kind == input_kind::ended || events.size() > total + 1) break;
    }
    input_reader_free(&reader);
    EXPECT_LE(terminal.reads, terminal.most_reads) << "the reader read on without end";
    return events;
}

void take(const input_event& event, void* context) {
    static_cast<std::vector<seen_event>*>(context)->push_back(seen(event));
}

std::vector<seen_event> decode_whole(const std::string& stream) {
    std::vector<seen_event> events;
    input_decode_all(reinterpret_cast<const unsigned char*>(stream.data()), stream.size(), true,
                     take, &events);
    return events;
}

scripted_terminal in_bursts(const std::vector<std::string>& bursts, bool pauses) {
    return scripted_terminal{bursts, std::vector<bool>(bursts.size(), pauses)};
}

// Keys, characters, sequences with and without modifiers, pastes (two in a
// row, one holding an escape sequence and the start of an end marker, one of
// CR LF line ends).
const char* const streams[] = {
    "ab\x1b[A\x1b[1;5C\xd0\xb6\x1b\x1b[D\x1bOP\x1b[3;5~z",
    "x\x1b[200~pasted\r\ntext \x1b[A \x1b[201\x1b[201~y",
    "\x1b[200~one\x1b[201~\x1b[200~two\x1b[201~\x1b[200~\x1b[201~q",
    "\x1b[200~select hex('a\r\nb')\x1b[201~\r",
    "\xe6\xbc\xa2\x1b[1;16C\x1b\x1b\x1b",
};

TEST(TerminalReader, ASplitAnywhereGivesTheEventsOfTheWholeStream) {
    for (const char* text : streams) {
        const std::string stream = text;
        const std::vector<seen_event> whole = decode_whole(stream);
        for (size_t split = 1; split < stream.size(); ++split) {
            SCOPED_TRACE(testing::PrintToString(stream) + " split at " + std::to_string(split));
            scripted_terminal terminal =
                in_bursts({stream.substr(0, split), stream.substr(split)}, false);
            EXPECT_EQ(read_all(terminal), whole);
        }
        SCOPED_TRACE(testing::PrintToString(stream) + " a byte at a time");
        std::vector<std::string> bytes;
        for (char c : stream)
            bytes.push_back(std::string(1, c));
        scripted_terminal terminal = in_bursts(bytes, false);
        EXPECT_EQ(read_all(terminal), whole);
    }
}

// Where the stream's pastes run, from the first byte of their text to the
// last of their end marker: a pause there changes nothing.
std::vector<std::pair<size_t, size_t>> paste_spans(const std::string& stream) {
    std::vector<std::pair<size_t, size_t>> spans;
    size_t at = 0;
    for (const seen_event& event : decode_whole(stream)) {
        if (event.kind == input_kind::paste) {
            spans.push_back({at + 6, at + 6 + event.bytes.size() + paste_end_marker_length});
            at += 6 + event.bytes.size() + paste_end_marker_length;
        } else {
            at += event.bytes.size();
        }
    }
    return spans;
}

TEST(TerminalReader, APauseEndsAKeyButNotAPaste) {
    for (const char* text : streams) {
        const std::string stream = text;
        const auto spans = paste_spans(stream);
        for (size_t split = 1; split < stream.size(); ++split) {
            SCOPED_TRACE(testing::PrintToString(stream) + " paused at " + std::to_string(split));
            const bool in_paste = std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
                return split >= span.first && split < span.second;
            });
            std::vector<seen_event> expected = decode_whole(stream);
            if (!in_paste) {
                // The bytes before the pause are decided alone, then the rest.
                expected = decode_whole(stream.substr(0, split));
                expected.pop_back();
                const std::vector<seen_event> rest = decode_whole(stream.substr(split));
                expected.insert(expected.end(), rest.begin(), rest.end());
            }
            scripted_terminal terminal =
                in_bursts({stream.substr(0, split), stream.substr(split)}, true);
            EXPECT_EQ(read_all(terminal), expected);
        }
    }
}

// An Esc on its own, however long the next key takes, is the Esc key; an Esc
// and a byte that begins no sequence are two keys at once, pause or not.
TEST(TerminalReader, EscIsDecidedByTheGapAndTheByteAfterIt) {
    struct esc_case {
        std::vector<std::string> bursts;
        bool pause;
        std::vector<std::string> keys;
    };
    const esc_case cases[] = {
        {{"\x1b", "x"}, true, {"\x1b", "x"}},
        {{"\x1bx"}, false, {"\x1b", "x"}},
        {{"\x1b", "[A"}, true, {"\x1b", "[", "A"}},
        {{"\x1b", "[A"}, false, {"\x1b[A"}},
        {{"\x1b[", "1;5C"}, false, {"\x1b[1;5C"}},
        {{"\x1b", "0dw"}, true, {"\x1b", "0", "d", "w"}},
    };
    for (const esc_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bursts) + (c.pause ? " paused" : ""));
        scripted_terminal terminal = in_bursts(c.bursts, c.pause);
        const std::vector<seen_event> events = read_all(terminal);
        ASSERT_EQ(events.size(), c.keys.size() + 1);
        for (size_t i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(events[i].bytes, c.keys[i]) << i;
    }
}

// A paste of 70,000 bytes in reads of every size from one byte up: one event,
// its text whole, with one read for each piece and no search from the start
// at each (the search goes on where it stopped).
TEST(TerminalReader, ALongPasteInPiecesOfAnySize) {
    std::string text;
    while (text.size() < 70000)
        text += "select 1;\r\n\x1b[201";
    const std::string stream = "\x1b[200~" + text + "\x1b[201~k";
    for (size_t piece : {size_t{1}, size_t{5}, size_t{4095}, size_t{4096}, size_t{4097}}) {
        SCOPED_TRACE(piece);
        std::vector<std::string> bursts;
        for (size_t at = 0; at < stream.size(); at += piece)
            bursts.push_back(stream.substr(at, piece));
        scripted_terminal terminal = in_bursts(bursts, false);
        const std::vector<seen_event> events = read_all(terminal);
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].kind, input_kind::paste);
        EXPECT_TRUE(events[0].bytes == text) << "the paste's text differs";
        EXPECT_EQ(events[1].bytes, "k");
    }
}

// The search for the end marker takes up where the last piece stopped: a
// marker split over the pieces is found, and none is found twice.
TEST(PasteProgress, FindsTheMarkerAcrossPieces) {
    const std::string text = std::string(10, 'a') + "\x1b[201~rest";
    for (size_t first = 0; first <= text.size(); ++first) {
        SCOPED_TRACE(first);
        paste_progress progress;
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        const size_t before = paste_text_length(bytes, first, &progress);
        if (first < 16) {
            EXPECT_EQ(before, first);
            EXPECT_EQ(progress.scanned, first);
        }
        EXPECT_EQ(paste_text_length(bytes, text.size(), &progress), 10u);
        EXPECT_EQ(progress.scanned, 0u);
    }
}

} // namespace
