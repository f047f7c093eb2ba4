// The terminal's bytes through the key decoder, as the reader takes them. The
// first byte chooses a UTF-8 or a single-byte locale. Checked: the events
// cover the stream in order, each key exactly its own bytes and each paste
// its text between the markers; no paste text holds an end marker; and a key
// decided on fewer bytes is the same key once more bytes have come.
#include <cstdint>
#include <cstring>

#include "console/key_decoder.h"
#include "console/terminal_input.h"
#include "fuzz_check.h"

namespace {

constexpr char paste_begin_marker[] = "\x1b[200~";
constexpr size_t paste_begin_length = sizeof paste_begin_marker - 1;

struct walk {
    const unsigned char* stream;
    size_t length;
    size_t at; // where the next event must start
    bool ended;
};

void check_event(const input_event& event, void* context) {
    walk& w = *static_cast<walk*>(context);
    FUZZ_CHECK(!w.ended);
    switch (event.kind) {
    case input_kind::ended:
        FUZZ_CHECK(w.at == w.length);
        w.ended = true;
        return;
    case input_kind::key:
        FUZZ_CHECK(event.length >= 1);
        FUZZ_CHECK(event.bytes == w.stream + w.at);
        FUZZ_CHECK(event.key.kind == key_kind::character || event.key.kind == key_kind::sequence);
        w.at += event.length;
        break;
    case input_kind::paste: {
        FUZZ_CHECK(w.length - w.at >= paste_begin_length);
        FUZZ_CHECK(memcmp(w.stream + w.at, paste_begin_marker, paste_begin_length) == 0);
        FUZZ_CHECK(event.bytes == w.stream + w.at + paste_begin_length);
        FUZZ_CHECK(find_paste_end(event.bytes, event.length) == event.length);
        w.at += paste_begin_length + event.length;
        // The end marker follows, or the stream ended inside the paste.
        if (w.at < w.length) {
            FUZZ_CHECK(w.length - w.at >= paste_end_marker_length);
            FUZZ_CHECK(memcmp(w.stream + w.at, paste_end_marker, paste_end_marker_length) == 0);
            w.at += paste_end_marker_length;
        }
        break;
    }
    default:
        FUZZ_CHECK(false); // a stream holds no signals
    }
    FUZZ_CHECK(w.at <= w.length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool utf8 = (data[0] & 1) != 0;
    const unsigned char* stream = data + 1;
    const size_t length = size - 1;

    walk w{stream, length, 0, false};
    input_decode_all(stream, length, utf8, check_event, &w);
    FUZZ_CHECK(w.ended);

    // A key decided on a prefix stays that key with the whole stream there.
    const key_event whole = decode_key(stream, length, true, utf8);
    FUZZ_CHECK(whole.kind != key_kind::incomplete);
    FUZZ_CHECK(whole.length >= 1 && whole.length <= length);
    for (size_t prefix = 1; prefix <= length && prefix <= 32; ++prefix) {
        key_event early = decode_key(stream, prefix, false, utf8);
        FUZZ_CHECK(early.length <= prefix);
        if (early.kind == key_kind::incomplete) continue;
        FUZZ_CHECK(early.kind == whole.kind);
        FUZZ_CHECK(early.length == whole.length);
        FUZZ_CHECK(early.key == whole.key);
        FUZZ_CHECK(early.modifiers == whole.modifiers);
        break;
    }
    return 0;
}
