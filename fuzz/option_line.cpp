// The grammar of option files on any bytes: the text is cut into pieces in
// chunks of a size the input chooses, and the pieces must be the text itself
// (its mark skipped) cut at line ends and every 4094 bytes; each piece must
// split as a model written with strings of its own splits it; each option
// is then checked and recorded: a switch is taken exactly for its words, a
// port exactly for a number up to 65535, a TLS name is taken (requiring TLS)
// or refused, never ignored, and what is recorded reaches a handle.
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "client/option_grammar.h"
#include "client/option_table.h"
#include "fuzz_check.h"

namespace {

bool is_space(char c) {
    // Plain char may be signed, which would make 0xA0 negative and the last test never true.
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte == ' ' || (byte >= 9 && byte <= 13) || byte == 0xA0;
}

std::string left_trimmed(const std::string& text) {
    size_t from = 0;
    while (from < text.size() && is_space(text[from]))
        ++from;
    return text.substr(from);
}

std::string right_trimmed(std::string text) {
    while (!text.empty() && is_space(text.back()))
        text.pop_back();
    return text;
}

// The two flags tell an absent text from an empty one, as the parser does with null pointers:
// "key=" has an empty value, "key" has none.
struct model_piece {
    piece_kind kind = piece_kind::blank;
    std::string text, value;
    bool has_text = false, has_value = false;
};

model_piece path_of(const std::string& rest, piece_kind kind) {
    model_piece piece;
    std::string path = left_trimmed(rest);
    piece.kind = piece_kind::directive_no_path;
    if (path.empty()) return piece;
    // The last byte is dropped whatever it is, then any white space before it. "/etc/a.cnf\n"
    // gives "/etc/a.cnf", but the same path without a line end gives "/etc/a.cn".
    path = right_trimmed(path.substr(0, path.size() - 1));
    if (path.empty()) return piece;
    piece.kind = kind;
    piece.text = path;
    piece.has_text = true;
    return piece;
}

std::string unescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value stands for itself; this test also keeps the read of the
        // next byte inside the string.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        // The two strings run in parallel: "s" at index 4 becomes the space at index 4. An
        // unlisted character keeps its backslash, so \q stays \q.
        const std::string from = "ntrbs\"'\\", to = "\n\t\r\b \"'\\";
        const size_t known = from.find(next);
        if (known != std::string::npos)
            out += to[known];
        else
            out += std::string("\\") + next;
    }
    return out;
}

// The tools' reading of one piece, with strings.
model_piece model(const std::string& piece) {
    model_piece result;
    const std::string line = left_trimmed(piece);
    if (line.empty() || line[0] == '#' || line[0] == ';') return result;
    if (line[0] == '!') {
        const std::string rest = left_trimmed(line.substr(1));
        // The word counts as this directive only with white space after it. "!includedir\n" goes
        // to path_of and comes back as directive_no_path, while a bare "!includedir" at the end of
        // the text is other_directive.
        if (rest.rfind("includedir", 0) == 0 && rest.size() > 10 && is_space(rest[10]))
            return path_of(rest.substr(10), piece_kind::include_dir);
        if (rest.rfind("include", 0) == 0 && rest.size() > 7 && is_space(rest[7]))
            return path_of(rest.substr(7), piece_kind::include);
        result.kind = piece_kind::other_directive;
        return result;
    }
    if (line[0] == '[') {
        const size_t close = line.find(']', 1);
        if (close == std::string::npos) {
            result.kind = piece_kind::broken_group;
            return result;
        }
        result.kind = piece_kind::group;
        result.text = right_trimmed(line.substr(1, close - 1));
        result.has_text = true;
        return result;
    }
    // The line up to a "#" outside quotes.
    std::string kept;
    char quote = 0;
    bool escaped = false;
    for (char c : line) {
        // A quote is closed only by its own kind, and a backslash escapes only inside quotes. In
        // a="x\"#y" # z the first # is kept, because the escaped quote leaves the string open, and
        // the second ends the line.
        if ((c == '\'' || c == '"') && !escaped) quote = quote == 0 ? c : quote == c ? 0 : quote;
        if (quote == 0 && c == '#') break;
        escaped = quote != 0 && c == '\\' && !escaped;
        kept += c;
    }
    const size_t equals = kept.find('=');
    if (equals == 0) {
        result.kind = piece_kind::nameless_option;
        return result;
    }
    result.kind = piece_kind::option;
    result.text = right_trimmed(kept.substr(0, equals));
    result.has_text = true;
    if (equals == std::string::npos) return result;
    std::string value = right_trimmed(left_trimmed(kept.substr(equals + 1)));
    // The size test keeps a lone quote from being its own partner. The outer pair goes first and
    // the escapes after it: "a\"" becomes a\" and then a".
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
        value = value.substr(1, value.size() - 2);
    result.value = unescaped(value);
    result.has_value = true;
    return result;
}

bool one_of(const char* key, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (strcmp(key, name) == 0) return true;
    return false;
}

bool is_switch_word(const char* value) {
    // A null value is an option written without an equals sign and counts as a switch word; an
    // empty value does not.
    if (value == nullptr) return true;
    std::string lower(value);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return one_of(lower.c_str(), {"0", "1", "on", "off", "true", "false", "yes", "no"});
}

bool is_port(const char* value) {
    if (value == nullptr || *value == '\0') return false;
    long number = 0;
    for (const char* at = value; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return false;
        number = number * 10 + (*at - '0');
        // Leaving at the first value over 65535 keeps the number at 655359 or less, so a digit
        // string of any length cannot overflow it. Leading zeros pass: "003306" is a port.
        if (number > 65535) return false;
    }
    return true;
}

void check_option(const char* key, const char* value) {
    // The store outlives the call, so it is cleared first; otherwise the count left by an earlier
    // option would upset the check that an option not taken records nothing.
    static option_store store;
    clear_option_store(&store);
    security_settings settings{};
    const char* reason = nullptr;
    const option_verdict verdict = apply_option(&settings, &store, key, value, &reason);
    FUZZ_CHECK((reason != nullptr) == (verdict == option_verdict::refused));
    if (one_of(key,
               {"ssl", "ssl-enforce", "tls-enforce", "ssl-verify-server-cert", "tls-verify-peer",
                "enable-cleartext-plugin", "local-infile", "compress", "reconnect"}))
        FUZZ_CHECK((verdict == option_verdict::taken) == is_switch_word(value));
    if (strcmp(key, "port") == 0) FUZZ_CHECK((verdict == option_verdict::taken) == is_port(value));
    if (one_of(key, {"ssl-ca", "tls-ca", "ssl-crlpath", "tls-crlpath", "tls-version", "ssl-fplist",
                     "tls-cipher"}))
        FUZZ_CHECK(verdict == option_verdict::taken && settings.tls_options);
    // A name that starts with ssl or tls is never ignored.
    if (strncasecmp(key, "ssl", 3) == 0 || strncasecmp(key, "tls", 3) == 0)
        FUZZ_CHECK(verdict == option_verdict::taken || verdict == option_verdict::refused);
    if (verdict != option_verdict::taken) FUZZ_CHECK(store.count == 0);
    MYSQL handle; // only set up, never connected
    FUZZ_CHECK(mysql_init(&handle) != nullptr);
    FUZZ_CHECK(apply_option_store(&handle, &store) == nullptr);
    // The library never frees this one itself.
    mysql_optionsv(&handle, MYSQL_SERVER_PUBLIC_KEY, nullptr);
    mysql_close(&handle);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 3 * option_piece_size) return 0;
    // The first byte gives chunks of 1 to 64 bytes (0 gives 1, 63 gives 64, 64 gives 1 again); the
    // text starts at the second.
    const size_t chunk = 1 + data[0] % 64;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    static option_text_cutter cutter;
    start_option_text(&cutter);
    std::vector<std::string> pieces;
    bool bad = false;
    const unsigned char* start = data + 1;
    const unsigned char* end = data + size;
    // Each round starts a full chunk further on, not at the place where at stopped, so the cutter
    // has to use up the chunk before it asks for more and carry an unfinished piece over to the
    // next.
    for (const unsigned char* from = start; from < end && !bad; from += chunk) {
        const unsigned char* at = from;
        const unsigned char* stop = from + chunk < end ? from + chunk : end;
        for (;;) {
            const cut_step step = cut_option_text(&cutter, &at, stop);
            if (step == cut_step::need_more) break;
            if (step == cut_step::bad_text) {
                bad = true;
                break;
            }
            pieces.push_back(cutter.piece);
        }
    }
    if (!bad) {
        const cut_step last = finish_option_text(&cutter);
        if (last == cut_step::piece) pieces.push_back(cutter.piece);
        bad = last == cut_step::bad_text;
    }
    // Plain UTF-8 text: the pieces are the text, cut at line ends and every
    // 4094 bytes, up to a zero byte.
    const bool marked = bytes.rfind("\xEF\xBB\xBF", 0) == 0 || bytes.rfind("\xFF\xFE", 0) == 0 ||
                        bytes.rfind("\xFE\xFF", 0) == 0;
    // A text with a mark is left out, because its pieces need not equal the input bytes; they
    // still go through the comparison with the model below.
    if (!marked) {
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const std::string& piece = pieces[i];
            FUZZ_CHECK(!piece.empty() && piece.size() <= option_piece_size);
            if (i + 1 < pieces.size())
                FUZZ_CHECK(piece.back() == '\n' || piece.size() == option_piece_size);
            FUZZ_CHECK(piece.find('\n') == std::string::npos ||
                       piece.find('\n') == piece.size() - 1);
            joined += piece;
        }
        const size_t zero = bytes.find('\0');
        // Bad text and a zero byte must go together. The pieces are then a prefix of the input
        // that stops at or before the zero: for "ab\ncd\0e" at most 5 bytes.
        FUZZ_CHECK(bad == (zero != std::string::npos));
        FUZZ_CHECK(joined == bytes.substr(0, bad ? joined.size() : bytes.size()));
        if (bad) FUZZ_CHECK(joined.size() <= zero);
    }
    for (const std::string& text : pieces) {
        // The parser gets a writable, terminated copy of its own, which stays alive while the text
        // and value it returns are compared and checked.
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back('\0');
        const option_piece piece = parse_option_piece(buffer.data());
        const model_piece expected = model(text);
        FUZZ_CHECK(piece.kind == expected.kind);
        FUZZ_CHECK((piece.text != nullptr) == expected.has_text);
        if (piece.text != nullptr) FUZZ_CHECK(piece.text == expected.text);
        FUZZ_CHECK((piece.value != nullptr) == expected.has_value);
        if (piece.value != nullptr) FUZZ_CHECK(piece.value == expected.value);
        // path_of drops the last byte without looking at it; the parser must report the loss
        // exactly when that byte was not white space, as in "!include /a/b" with no line end.
        if (piece.kind == piece_kind::include || piece.kind == piece_kind::include_dir)
            FUZZ_CHECK(piece.path_loses_last_byte == !is_space(text.back()));
        if (piece.kind == piece_kind::option) check_option(piece.text, piece.value);
    }
    return 0;
}
