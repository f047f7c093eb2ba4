#include "client/option_grammar.h"

#include <cstring>

namespace {

bool space_at(const char* at) {
    return is_option_space(static_cast<unsigned char>(*at));
}

char* skip_spaces(char* at) {
    while (space_at(at))
        ++at;
    return at;
}

/* === Bytes into pieces === */

// The UTF-8 bytes of one character, placed in turn by cut_option_text.
void queue_character(option_text_cutter* cutter, unsigned int code) {
    unsigned char* out = cutter->queue;
    if (code < 0x80) {
        out[0] = static_cast<unsigned char>(code);
        cutter->queue_count = 1;
    } else if (code < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        cutter->queue_count = 2;
    } else if (code < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        cutter->queue_count = 3;
    } else {
        out[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        cutter->queue_count = 4;
    }
    cutter->queue_at = 0;
}

constexpr const char* not_utf16 = "the file starts with a UTF-16 byte-order mark but is no "
                                  "valid UTF-16 text; save it as UTF-8";

// One UTF-16 unit: a character queued, or the first half of a pair kept.
bool take_unit(option_text_cutter* cutter, unsigned int unit) {
    const bool high = unit >= 0xD800 && unit < 0xDC00;
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    if (cutter->high_surrogate != 0) {
        if (!low) return false;
        queue_character(cutter,
                        0x10000 + ((cutter->high_surrogate - 0xD800) << 10) + (unit - 0xDC00));
        cutter->high_surrogate = 0;
    } else if (low) {
        return false;
    } else if (high) {
        cutter->high_surrogate = unit;
    } else {
        queue_character(cutter, unit);
    }
    return true;
}

// Bytes held as a possible mark that were none: text, at the start of the
// first piece (so they never complete it, and none of them is zero).
void release_held(option_text_cutter* cutter) {
    for (size_t i = 0; i < cutter->held_count; ++i)
        cutter->piece[cutter->length++] = static_cast<char>(cutter->held[i]);
    cutter->held_count = 0;
}

// A byte at the start of the file, while it may still be part of a mark:
// true when the byte was taken as part of one.
bool take_mark_byte(option_text_cutter* cutter, unsigned char byte) {
    const unsigned char first = cutter->held[0];
    if (cutter->held_count == 0 && (byte == 0xEF || byte == 0xFF || byte == 0xFE)) {
        cutter->held[cutter->held_count++] = byte;
        return true;
    }
    if (cutter->held_count == 1 && first == 0xEF && byte == 0xBB) {
        cutter->held[cutter->held_count++] = byte;
        return true;
    }
    if (cutter->held_count > 0) {
        text_encoding found = text_encoding::undecided;
        if (cutter->held_count == 2 && byte == 0xBF) found = text_encoding::utf8;
        if (cutter->held_count == 1 && first == 0xFF && byte == 0xFE)
            found = text_encoding::utf16le;
        if (cutter->held_count == 1 && first == 0xFE && byte == 0xFF)
            found = text_encoding::utf16be;
        if (found != text_encoding::undecided) {
            cutter->encoding = found;
            cutter->held_count = 0;
            return true;
        }
    }
    cutter->encoding = text_encoding::utf8;
    release_held(cutter);
    return false;
}

// The next byte of the file, queued as text; false when it is no text.
bool take_byte(option_text_cutter* cutter, unsigned char byte) {
    if (cutter->encoding == text_encoding::undecided && take_mark_byte(cutter, byte)) return true;
    if (cutter->encoding == text_encoding::utf8) {
        cutter->queue[0] = byte;
        cutter->queue_count = 1;
        cutter->queue_at = 0;
        return true;
    }
    if (cutter->odd_byte < 0) {
        cutter->odd_byte = byte;
        return true;
    }
    const unsigned int first = static_cast<unsigned int>(cutter->odd_byte);
    const unsigned int second = byte;
    cutter->odd_byte = -1;
    const unsigned int unit =
        cutter->encoding == text_encoding::utf16le ? first | (second << 8) : (first << 8) | second;
    if (take_unit(cutter, unit)) return true;
    cutter->problem = not_utf16;
    return false;
}

void begin_piece(option_text_cutter* cutter) {
    if (!cutter->handed_out) return;
    cutter->length = 0;
    cutter->handed_out = false;
}

cut_step hand_out(option_text_cutter* cutter) {
    cutter->piece[cutter->length] = '\0';
    cutter->handed_out = true;
    return cut_step::piece;
}

} // namespace

bool is_option_space(unsigned char byte) {
    return byte == ' ' || (byte >= 9 && byte <= 13) || byte == 0xA0;
}

void start_option_text(option_text_cutter* cutter) {
    cutter->encoding = text_encoding::undecided;
    cutter->held_count = 0;
    cutter->odd_byte = -1;
    cutter->high_surrogate = 0;
    cutter->queue_count = 0;
    cutter->queue_at = 0;
    cutter->length = 0;
    cutter->handed_out = false;
    cutter->problem = nullptr;
}

cut_step cut_option_text(option_text_cutter* cutter, const unsigned char** data,
                         const unsigned char* end) {
    begin_piece(cutter);
    for (;;) {
        while (cutter->queue_at < cutter->queue_count) {
            const unsigned char byte = cutter->queue[cutter->queue_at++];
            if (byte == 0) {
                cutter->problem = "a zero byte, where the server's tools stop reading the line";
                return cut_step::bad_text;
            }
            cutter->piece[cutter->length++] = static_cast<char>(byte);
            if (byte == '\n' || cutter->length == option_piece_size) return hand_out(cutter);
        }
        if (*data == end) return cut_step::need_more;
        if (!take_byte(cutter, *(*data)++)) return cut_step::bad_text;
    }
}

cut_step finish_option_text(option_text_cutter* cutter) {
    begin_piece(cutter);
    if (cutter->encoding == text_encoding::undecided) release_held(cutter);
    if (cutter->odd_byte >= 0 || cutter->high_surrogate != 0) {
        cutter->problem = not_utf16;
        return cut_step::bad_text;
    }
    return cutter->length > 0 ? hand_out(cutter) : cut_step::need_more;
}

/* === One piece === */

namespace {

// The path after a directive's name, as the tools take it: white space
// skipped; then the piece's last byte dropped (its line end, they assume)
// and the white space before it.
void read_directive_path(char* rest, option_piece* piece, piece_kind kind) {
    char* path = skip_spaces(rest);
    const size_t length = strlen(path);
    if (length == 0) {
        piece->kind = piece_kind::directive_no_path;
        return;
    }
    // Only a byte other than white space changes the path.
    piece->path_loses_last_byte = !space_at(path + length - 1);
    char* end = path + length - 1;
    while (end > path && space_at(end - 1))
        --end;
    *end = '\0';
    if (end == path) {
        piece->kind = piece_kind::directive_no_path;
        return;
    }
    piece->kind = kind;
    piece->text = path;
}

void read_directive(char* at, option_piece* piece) {
    at = skip_spaces(at + 1);
    if (strncmp(at, "includedir", 10) == 0 && space_at(at + 10))
        read_directive_path(at + 10, piece, piece_kind::include_dir);
    else if (strncmp(at, "include", 7) == 0 && space_at(at + 7))
        read_directive_path(at + 7, piece, piece_kind::include);
    else
        piece->kind = piece_kind::other_directive;
}

// Where an option's line ends: at the first "#" outside quotes. A quote opens
// and the same quote closes, from the key on; inside quotes a backslash
// protects the next byte.
char* end_before_comment(char* at) {
    char quote = 0;
    bool escaped = false;
    for (; *at != '\0'; ++at) {
        if ((*at == '\'' || *at == '"') && !escaped) {
            if (quote == 0)
                quote = *at;
            else if (quote == *at)
                quote = 0;
        }
        if (quote == 0 && *at == '#') {
            *at = '\0';
            return at;
        }
        escaped = quote != 0 && *at == '\\' && !escaped;
    }
    return at;
}

// A value between `from` and `end`: one pair of like quotes dropped, the
// escapes resolved, written over itself (the result is never longer).
// Returns where it starts.
char* read_value(char* from, char* end) {
    if ((*from == '"' || *from == '\'') && from + 1 < end && *from == end[-1]) {
        ++from;
        --end;
    }
    char* const start = from;
    char* to = from;
    for (; from < end; ++from) {
        if (*from != '\\' || from == end - 1) {
            *to++ = *from;
            continue;
        }
        ++from;
        switch (*from) {
        case 'n':
            *to++ = '\n';
            break;
        case 't':
            *to++ = '\t';
            break;
        case 'r':
            *to++ = '\r';
            break;
        case 'b':
            *to++ = '\b';
            break;
        case 's':
            *to++ = ' ';
            break;
        case '"':
        case '\'':
        case '\\':
            *to++ = *from;
            break;
        default: // no escape: the backslash stays
            *to++ = '\\';
            *to++ = *from;
            break;
        }
    }
    *to = '\0';
    return start;
}

void read_option(char* at, option_piece* piece) {
    char* end = end_before_comment(at);
    char* equals = strchr(at, '=');
    if (equals == at) {
        piece->kind = piece_kind::nameless_option;
        return;
    }
    char* key_end = equals != nullptr ? equals : end;
    while (key_end > at && space_at(key_end - 1))
        --key_end;
    piece->kind = piece_kind::option;
    piece->text = at;
    if (equals == nullptr) {
        *key_end = '\0';
        return;
    }
    char* value = skip_spaces(equals + 1);
    char* value_end = end;
    while (value_end > value && space_at(value_end - 1))
        --value_end;
    *key_end = '\0';
    piece->value = read_value(value, value_end);
}

// Latin-1's capital of a byte, as the tools compare group names.
unsigned char latin1_upper(unsigned char byte) {
    if (byte >= 'a' && byte <= 'z') return static_cast<unsigned char>(byte - 32);
    if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) return static_cast<unsigned char>(byte - 32);
    return byte;
}

// The length of `name`'s start that matches `group`, or 0 when it does not start with it.
size_t matching_start(const char* name, const char* group) {
    size_t i = 0;
    for (; group[i] != '\0'; ++i)
        if (name[i] == '\0' || latin1_upper(static_cast<unsigned char>(name[i])) !=
                                   latin1_upper(static_cast<unsigned char>(group[i])))
            return 0;
    return i;
}

} // namespace

option_piece parse_option_piece(char* text) {
    option_piece piece = {piece_kind::blank, nullptr, nullptr, false};
    char* at = skip_spaces(text);
    if (*at == '\0' || *at == '#' || *at == ';') return piece;
    if (*at == '!') {
        read_directive(at, &piece);
        return piece;
    }
    if (*at == '[') {
        char* close = strchr(at + 1, ']');
        if (close == nullptr) {
            piece.kind = piece_kind::broken_group;
            return piece;
        }
        while (close > at + 1 && space_at(close - 1))
            --close;
        *close = '\0';
        piece.kind = piece_kind::group;
        piece.text = at + 1;
        return piece;
    }
    read_option(at, &piece);
    return piece;
}

bool group_is_read(const char* name, const char* suffix) {
    static const char* const groups[] = {"client", "client-server", "client-mariadb", "mysql"};
    for (const char* group : groups) {
        const size_t length = matching_start(name, group);
        if (length == 0) continue;
        if (name[length] == '\0') return true;
        if (suffix != nullptr && *suffix != '\0' && matching_start(name + length, suffix) > 0 &&
            name[length + strlen(suffix)] == '\0')
            return true;
    }
    return false;
}
