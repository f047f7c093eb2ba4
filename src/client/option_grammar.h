// The grammar of option files, exactly as the server's own tools read them.
// A file is cut into pieces of at most 4094 bytes, each ending at a line end
// unless its line is longer (the rest of the line is then the next piece);
// each piece is a blank or a comment, a directive, a group header or an
// option. Pure functions over caller-owned buffers, so that the fuzzer and
// the tests call them without a file.
#pragma once

#include <cstddef>

// The tools' white space: bytes 9 to 13, 32, and 160 (Latin-1's no-break space).
bool is_option_space(unsigned char byte);

// The most bytes of a line the tools read at a time.
constexpr size_t option_piece_size = 4094;

/* === Cutting a file into pieces === */

enum class text_encoding : unsigned char { undecided, utf8, utf16le, utf16be };

enum class cut_step : unsigned char {
    need_more, // every byte given was taken: give more, or finish
    piece,     // a piece is ready in cutter.piece
    bad_text,  // the file cannot be read as text: cutter.problem says why
};

// Takes a file's bytes as they come and gives its pieces. A UTF-8 byte-order
// mark at the start is skipped; a file that starts with a UTF-16 mark (either
// order) is read as the text it holds, turned into UTF-8. A zero byte ends
// the reading with bad_text: the tools would drop the rest of its line.
struct option_text_cutter {
    text_encoding encoding; // undecided until the first bytes are seen
    unsigned char held[2];  // first bytes that may begin a mark
    size_t held_count;
    int odd_byte;                // the first byte of a UTF-16 unit, or -1
    unsigned int high_surrogate; // the first unit of a pair, or 0
    unsigned char queue[4];      // UTF-8 bytes of one character not yet placed
    size_t queue_count, queue_at;
    char piece[option_piece_size + 1]; // the piece given, NUL-terminated
    size_t length;
    bool handed_out; // `piece` was given: the next byte starts another
    const char* problem;
};

void start_option_text(option_text_cutter* cutter);

// Takes bytes from *data up to `end` until a piece is complete.
cut_step cut_option_text(option_text_cutter* cutter, const unsigned char** data,
                         const unsigned char* end);

// At the end of the file: the last piece, when a line without a line end is
// held (then piece), or need_more when nothing is left.
cut_step finish_option_text(option_text_cutter* cutter);

/* === One piece === */

enum class piece_kind : unsigned char {
    blank,             // empty, white space, or a comment: "#" or ";" first
    include,           // "!include PATH": text is the path
    include_dir,       // "!includedir FOLDER": text is the folder
    directive_no_path, // "!include" or "!includedir" and nothing after it
    other_directive,   // "!" and anything else, which the tools skip
    group,             // "[name]": text is the name
    broken_group,      // "[" without "]"
    option,            // text is the key, value is the value (null when bare)
    nameless_option,   // "=..." in a group that is read: an option without a name
};

struct option_piece {
    piece_kind kind;
    const char* text;
    const char* value;
    // A directive's path without a line end or blank after it: the tools
    // drop its last byte, taking "!include /a.cnf" at the end of a file as
    // "/a.cn".
    bool path_loses_last_byte;
};

// Splits one NUL-terminated piece (its line end included) in place: white
// space around directives, names and values dropped; a group name keeps its
// leading white space; "#" outside quotes ends an option's line; one pair of
// like quotes around a value removed; the escapes \n \t \r \b \s \" \' and
// a doubled backslash resolved, any other backslash kept.
option_piece parse_option_piece(char* piece);

// Whether options under the group header `name` are read: client,
// client-server, client-mariadb and mysql, and each of them followed by
// `suffix` (the group suffix from the environment, or null), compared in
// any case of the letters.
bool group_is_read(const char* name, const char* suffix);
