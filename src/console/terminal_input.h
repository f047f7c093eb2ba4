// The one reader of the terminal's keys for the whole run. It takes the raw
// bytes (platform/terminal.h), decodes them into events (console/key_decoder.h)
// and holds what was read ahead, without a size limit, for the next read. The
// line editor, the password prompt and the pauses all take their keys here.
//
// In an interactive session the keys come from standard input, which stays
// without echo and with bracketed paste on from start to end: keys and pastes
// that arrive while a statement runs wait in the terminal for the next pause
// or line. Otherwise only the pauses read keys, from the controlling terminal.
#pragma once

#include <cstddef>

#include "console/key_decoder.h"

enum class input_kind {
    key,         // one key: `key` and its bytes
    paste,       // a whole bracketed paste: its text, markers left out
    ended,       // the input is over
    interrupted, // a Ctrl+C press is pending
    resumed,     // the process went on after a stop: show the screen again
    resized      // the window has a new size
};

struct input_event {
    input_kind kind;
    key_event key;              // for a key
    const unsigned char* bytes; // the key's bytes or the paste's text; valid until the next read
    size_t length;
};

// Sets where keys come from: standard input in the interactive session's
// mode when `interactive`, else the controlling terminal. False when the
// session's mode could not be set.
bool terminal_input_start(bool interactive);
// The interactive session reads its keys here.
bool terminal_input_interactive();

// Waits for the next event and consumes it.
input_event input_next();

// Overwrites the bytes already taken that the reader still holds, so that a
// password read through it leaves no copy behind.
void input_wipe_taken();

// Forgets a stop or a resize told while nobody waited for keys: a new read
// draws its screen in full anyway.
void input_forget_wakes();

// ---- Pauses ----

// Key codes as a pause sees them: a character key gives its first byte; a
// function, cursor or editing key gives 0 and then, at the next pause, the
// final byte of its sequence; a whole paste gives one code.
constexpr int no_keyboard = -1;     // no terminal to read, or it has ended
constexpr int key_interrupted = -2; // Ctrl+C was pressed during the wait
constexpr int key_resumed = -3;     // the process went on after a stop: show the message again

// The code the Windows console's getch gives after 0 for a decoded key
// (platform/console_keys.h); 0 when it gives none.
unsigned char console_extended_code(const key_event& key);

// Waits for one key code and consumes it. Everything the terminal holds
// then is read along and held for the following pauses.
int input_pause_key();

// Forgets the keys a pause read ahead of what it took, so that none reaches
// anything but a pause. Keys held before any pause read stay for the line.
void input_drop_pause_keys();

// ---- The pure core, for the tests and the fuzzer ----

// Milliseconds within which each byte of an escape sequence or of a
// character must follow the one before, or the bytes so far stand alone (a
// lone Esc is the Esc key). A terminal writes a key's bytes at once, so they
// come together even through tmux or ssh on a loaded machine; a person who
// types Esc and then '[' or 'O' (in vi's command mode) takes longer. Any
// other byte after an Esc makes two keys at once, whatever the delay.
constexpr int input_sequence_gap_ms = 100;

// Where a reader takes its bytes, as terminal_read gives them: at most `size`
// bytes, waiting at most timeout_ms (-1: for ever) for the first; 0 at the
// end; read_nothing when none came in time; another read_* code for a signal.
using byte_source = long (*)(unsigned char* buffer, size_t size, int timeout_ms, void* context);

// A reader of key events: the bytes it read and has not handed out yet (its
// buffer grows as needed: a paste may be of any length), and its source.
struct input_reader {
    unsigned char* bytes;
    size_t size;  // bytes allocated
    size_t start; // first byte not handed out
    size_t end;   // one past the last byte read
    bool over;    // the source has ended
    bool quiet;   // a wait for a sequence's rest ran out, and no byte has come since
    byte_source source;
    void* context; // the source's
};

// The next event from the reader's source, read as the terminal's keys are:
// a byte at a time outside a paste (so that what follows the key that ends
// the run stays in the terminal), the rest of a sequence waited for
// input_sequence_gap_ms after each byte, a paste's rest for as long as it
// takes. The event's bytes stay valid until the next call.
input_event input_reader_next(input_reader* reader, bool utf8);
void input_reader_free(input_reader* reader);

// How far a paste's text has been searched for the end marker.
struct paste_progress {
    bool open = false;  // the paste's end marker has not come yet
    size_t scanned = 0; // bytes of its text already searched
};

// The length of the text before the end marker in text[0, available), or
// `available` when no whole marker is there yet; searches only past what the
// calls before with the same `paste` searched (the text only grows between them).
size_t paste_text_length(const unsigned char* text, size_t available, paste_progress* paste);

// What the reader makes of a stream of bytes that has ended: the events in
// order, through `take` (null bytes for ended). Returns the events' count.
size_t input_decode_all(const unsigned char* bytes, size_t length, bool utf8,
                        void (*take)(const input_event& event, void* context), void* context);
