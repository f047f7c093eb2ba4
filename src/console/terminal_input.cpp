#include "console/terminal_input.h"

#include <cstdlib>
#include <cstring>

#include "console/output.h"
#include "platform/console_keys.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr size_t paste_chunk = 4096; // bytes read at once within a paste

input_reader terminal_reader; // the one reader of the terminal's keys
bool interactive = false;
bool utf8 = false;
bool started = false;
int pending_code = -1;         // second code of a key a pause has taken half of
bool pause_read_ahead = false; // a pause read keys since the last drop

long read_terminal(unsigned char* buffer, size_t size, int timeout_ms, void*) {
    return terminal_read(buffer, size, timeout_ms);
}

size_t held_length(const input_reader& reader) {
    return reader.end - reader.start;
}

// Room for at least `wanted` more bytes after reader.end. False, after one
// message, when there is no memory for them.
bool make_room(input_reader& reader, size_t wanted) {
    if (reader.start == reader.end) reader.start = reader.end = 0;
    if (reader.size - reader.end >= wanted) return true;
    if (reader.start > 0) {
        memmove(reader.bytes, reader.bytes + reader.start, reader.end - reader.start);
        reader.end -= reader.start;
        reader.start = 0;
    }
    if (reader.size - reader.end >= wanted) return true;
    const size_t size = reader.end + wanted * 2;
    auto* grown = static_cast<unsigned char*>(realloc(reader.bytes, size));
    if (grown == nullptr) {
        output_message("no memory for the keys typed ahead; the input ends here");
        return false;
    }
    reader.bytes = grown;
    reader.size = size;
    return true;
}

// Reads into the reader, at most `chunk` bytes. What its source returns:
// bytes read, 0 at its end, or one of the read_* codes.
long read_more(input_reader& reader, int timeout_ms, size_t chunk) {
    if (reader.over) return 0;
    if (!make_room(reader, chunk)) {
        reader.over = true;
        return 0;
    }
    long n = reader.source(reader.bytes + reader.end, chunk, timeout_ms, reader.context);
    if (n > 0) reader.end += static_cast<size_t>(n);
    if (n > 0) reader.quiet = false;
    if (n == read_nothing && timeout_ms >= input_sequence_gap_ms) reader.quiet = true;
    if (n == 0 || n == read_failed) reader.over = true;
    return n;
}

input_event simple_event(input_kind kind) {
    return input_event{kind, key_event{key_kind::incomplete, 0, named_key::none, 0, 0}, nullptr, 0};
}

// The event that `data` starts with, when it is whole. `ended`: no more bytes
// come. False when more bytes are needed first (`paste` then tells whether a
// paste is open). A paste's text is searched for its end marker only past
// what an earlier call searched, so a long paste read in many pieces costs
// one pass.
bool decode_event(const unsigned char* data, size_t length, bool ended, bool utf8_locale,
                  input_event* event, size_t* consumed, paste_progress* paste) {
    paste->open = false;
    key_event key = decode_key(data, length, ended, utf8_locale);
    if (key.kind == key_kind::incomplete) return false;
    if (key.kind != key_kind::paste_begin) {
        *event = input_event{input_kind::key, key, data, key.length};
        *consumed = key.length;
        return true;
    }
    const unsigned char* text = data + key.length;
    const size_t available = length - key.length;
    const size_t text_length = paste_text_length(text, available, paste);
    if (text_length == available) {
        // No end marker yet; a terminal that ended mid-paste gives what came.
        if (!ended) {
            paste->open = true;
            return false;
        }
        paste->scanned = 0;
        *event = input_event{input_kind::paste, key, text, text_length};
        *consumed = length;
        return true;
    }
    *event = input_event{input_kind::paste, key, text, text_length};
    *consumed = key.length + text_length + paste_end_marker_length;
    return true;
}

// What a read that brought nothing means for the caller; false when it is
// only a timeout.
bool told(long n, input_event* event) {
    switch (n) {
    case read_interrupted:
        *event = simple_event(input_kind::interrupted);
        return true;
    case read_resumed:
        *event = simple_event(input_kind::resumed);
        return true;
    case read_resized:
        *event = simple_event(input_kind::resized);
        return true;
    }
    return false;
}

// The console's virtual key of a decoded key, 0 for none.
unsigned virtual_key_of(named_key key) {
    switch (key) {
    case named_key::up:
        return vk_up;
    case named_key::down:
        return vk_down;
    case named_key::right:
        return vk_right;
    case named_key::left:
        return vk_left;
    case named_key::home:
        return vk_home;
    case named_key::end:
        return vk_end;
    case named_key::insert:
        return vk_insert;
    case named_key::delete_key:
        return vk_delete;
    case named_key::page_up:
        return vk_page_up;
    case named_key::page_down:
        return vk_page_down;
    case named_key::none:
        return 0;
    default:
        // F1 to F12 follow each other in both.
        return vk_f1 +
               static_cast<unsigned>(static_cast<int>(key) - static_cast<int>(named_key::f1));
    }
}

static_assert(key_shift == console_shift && key_alt == console_alt && key_ctrl == console_ctrl,
              "the decoder and the console count modifiers alike");

} // namespace

unsigned char console_extended_code(const key_event& key) {
    if (key.kind != key_kind::sequence) return 0;
    const unsigned virtual_key = virtual_key_of(key.key);
    if (virtual_key == 0) return 0;
    return console_key_code(virtual_key, key.modifiers);
}

bool terminal_input_start(bool is_interactive) {
    started = true;
    terminal_reader.source = read_terminal;
    interactive = is_interactive;
    utf8 = locale_is_utf8();
    if (!interactive) return true;
    if (!terminal_input_open(input_source::standard_input)) return false;
    return session_mode_begin();
}

bool terminal_input_interactive() {
    return interactive;
}

input_event input_next() {
    return input_reader_next(&terminal_reader, utf8);
}

void input_wipe_taken() {
    if (terminal_reader.start > 0) explicit_bzero(terminal_reader.bytes, terminal_reader.start);
}

void input_forget_wakes() {
    wake_drain();
}

int input_pause_key() {
    if (interrupt_pending()) return key_interrupted;
    if (pending_code >= 0) {
        int code = pending_code;
        pending_code = -1;
        return code;
    }
    if (!started) terminal_input_start(false);
    bool raw = false;
    if (!interactive) {
        if (!terminal_input_open(input_source::keyboard)) return no_keyboard;
        // A keyboard that cannot be set up is no keyboard: the pause goes on.
        if (!key_mode_begin()) return no_keyboard;
        raw = true;
    }
    int code = no_keyboard;
    for (;;) {
        input_event event = input_next();
        if (event.kind == input_kind::interrupted) {
            code = key_interrupted;
        } else if (event.kind == input_kind::resumed) {
            code = key_resumed;
        } else if (event.kind == input_kind::resized) {
            continue;
        } else if (event.kind == input_kind::key) {
            pause_read_ahead = true;
            if (event.key.kind == key_kind::sequence) {
                code = 0;
#ifdef _WIN32
                // The code the console's getch gives after 0 for this key.
                pending_code = console_extended_code(event.key);
#else
                pending_code = event.key.final_byte;
#endif
            } else {
                code = event.bytes[0];
            }
        } else if (event.kind == input_kind::paste) {
            pause_read_ahead = true;
            code = event.length > 0 ? event.bytes[0] : ' ';
        }
        break;
    }
    // What else the terminal holds is taken now, while it is still raw, so
    // that none of it is left for a line read.
    if (code >= 0) {
        while (read_more(terminal_reader, 0, paste_chunk) > 0) {}
    }
    if (raw) key_mode_end();
    return code;
}

void input_drop_pause_keys() {
    if (!pause_read_ahead) return;
    pause_read_ahead = false;
    terminal_reader.start = terminal_reader.end = 0;
    pending_code = -1;
}

size_t paste_text_length(const unsigned char* text, size_t available, paste_progress* paste) {
    // A marker may have begun in the last bytes searched.
    const size_t from = paste->scanned > paste_end_marker_length - 1
                            ? paste->scanned - (paste_end_marker_length - 1)
                            : 0;
    const size_t length =
        from > available ? available : from + find_paste_end(text + from, available - from);
    paste->scanned = length == available ? available : 0;
    return length;
}

input_event input_reader_next(input_reader* reader, bool utf8_locale) {
    // A paste may need many reads; a sequence's rest only a short wait. Bytes
    // held from before a wait that ran out have had their wait.
    paste_progress paste;
    for (;;) {
        if (held_length(*reader) > 0) {
            input_event event;
            size_t consumed = 0;
            if (decode_event(reader->bytes + reader->start, held_length(*reader),
                             reader->over || reader->quiet, utf8_locale, &event, &consumed,
                             &paste)) {
                reader->start += consumed;
                return event;
            }
        } else if (reader->over) {
            return simple_event(input_kind::ended);
        }
        // The rest of a sequence follows at once; a paste's end may take long.
        const bool in_paste = held_length(*reader) > 0 && paste.open;
        const int timeout = held_length(*reader) > 0 && !in_paste ? input_sequence_gap_ms : -1;
        // Byte by byte outside a paste: what follows the key that ends the
        // run stays in the terminal for the shell.
        long n = read_more(*reader, timeout, in_paste ? paste_chunk : 1);
        input_event event;
        if (told(n, &event)) return event;
    }
}

void input_reader_free(input_reader* reader) {
    free(reader->bytes);
    *reader = input_reader{nullptr, 0, 0, 0, false, false, reader->source, reader->context};
}

size_t input_decode_all(const unsigned char* bytes, size_t length, bool utf8_locale,
                        void (*take)(const input_event& event, void* context), void* context) {
    size_t count = 0;
    size_t at = 0;
    while (at < length) {
        input_event event;
        size_t consumed = 0;
        paste_progress paste;
        decode_event(bytes + at, length - at, true, utf8_locale, &event, &consumed, &paste);
        take(event, context);
        ++count;
        at += consumed;
    }
    take(simple_event(input_kind::ended), context);
    return count + 1;
}
