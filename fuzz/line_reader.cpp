// read_line_from over any byte stream, with a buffer size of 2 to 1024 taken from
// the first two input bytes. Every line read is compared with a model that cuts
// the stream declaratively: stop at the first byte 26, split at line feeds, drop
// carriage returns, stop the text at a zero byte, keep size - 1 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "console/line_input.h"
#include "fuzz_check.h"

namespace {

struct model_line {
    const uint8_t* bytes; // the line as it stands in the stream, CRs included
    size_t length;
    bool ends_stream; // no line end follows it
};

// The next line of stream[at, end), or false when the stream holds no further line.
bool next_model_line(const uint8_t* stream, size_t end, size_t* at, model_line* line) {
    if (*at >= end) return false;
    const uint8_t* start = stream + *at;
    const void* feed = memchr(start, '\n', end - *at);
    size_t length =
        feed ? static_cast<size_t>(static_cast<const uint8_t*>(feed) - start) : end - *at;
    *line = {start, length, feed == nullptr};
    *at += length + (feed ? 1 : 0);
    if (!line->ends_stream) return true;
    // A last piece made only of carriage returns is no line at all.
    for (size_t i = 0; i < length; ++i)
        if (start[i] != '\r') return true;
    return false;
}

void check_line(const model_line& line, const char* buffer, size_t size, line_read got) {
    size_t text_length = strlen(buffer);
    FUZZ_CHECK(text_length <= size - 1);
    FUZZ_CHECK(!got.ended);
    FUZZ_CHECK(memchr(buffer, '\r', text_length) == nullptr);
    FUZZ_CHECK(memchr(buffer, '\n', text_length) == nullptr);
    FUZZ_CHECK(memchr(buffer, 26, text_length) == nullptr);

    size_t line_bytes = 0; // without CRs
    size_t stored = 0;
    bool text_open = true;
    bool had_zero = false;
    for (size_t i = 0; i < line.length; ++i) {
        uint8_t byte = line.bytes[i];
        if (byte == '\r') continue;
        ++line_bytes;
        if (byte == 0) {
            had_zero = true;
            text_open = false;
        }
        if (!text_open || stored == size - 1) continue;
        // In order, and nothing but the line's own bytes.
        FUZZ_CHECK(static_cast<uint8_t>(buffer[stored]) == byte);
        ++stored;
    }
    FUZZ_CHECK(text_length == stored);
    FUZZ_CHECK(got.had_zero == had_zero);
    FUZZ_CHECK(got.too_long == (line_bytes > size - 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t buffer_size = 2 + static_cast<size_t>(data[0] | data[1] << 8) % 1023;
    const uint8_t* stream = data + 2;
    size_t stream_length = size - 2;

    // The stream as the reader sees it; a copy, since fmemopen wants a writable pointer.
    uint8_t* copy = static_cast<uint8_t*>(malloc(stream_length + 1));
    memcpy(copy, stream, stream_length);
    FILE* in = fmemopen(copy, stream_length, "r");
    FUZZ_CHECK(in != nullptr);

    // Exactly `buffer_size` bytes, so that a store past the end is an ASan report.
    char* buffer = static_cast<char*>(malloc(buffer_size));
    const void* stop = memchr(stream, 26, stream_length);
    size_t model_end =
        stop ? static_cast<size_t>(static_cast<const uint8_t*>(stop) - stream) : stream_length;
    size_t model_at = 0;
    model_line line;
    while (next_model_line(stream, model_end, &model_at, &line)) {
        memset(buffer, 0x5a, buffer_size);
        check_line(line, buffer, buffer_size, read_line_from(in, buffer, buffer_size));
    }
    // Over for good: a byte 26 is never passed, whatever follows it.
    for (int i = 0; i < 3; ++i) {
        memset(buffer, 0x5a, buffer_size);
        line_read got = read_line_from(in, buffer, buffer_size);
        FUZZ_CHECK(got.ended);
        FUZZ_CHECK(!got.too_long && !got.had_zero);
        FUZZ_CHECK(buffer[0] == '\0');
    }

    fclose(in);
    free(buffer);
    free(copy);
    return 0;
}
