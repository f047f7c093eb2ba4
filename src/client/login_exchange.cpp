/*
 * Judges each step of a login against one login_judge, which holds the rules, the TLS state, the
 * method and whose turn it is. start_login_judge resets it, then judge_greeting reads the
 * capability flags, judge_tls records the encryption, and judge_client_packet and
 * judge_server_packet move the turn back and forth until the outcome is no longer running. A
 * server's request for a method goes through judge_switch to judge_method; its later data goes
 * through judge_method_data. Call judge_tls before the server's method request is judged, because
 * that verdict depends on the TLS recorded. The two functions at the end work apart from the
 * judge: one takes flags from a greeting, the other cuts a byte stream into packets.
 */
#include "client/login_exchange.h"

#include <errmsg.h>
#include <mysql.h>

#include <cstdio>
#include <cstring>

#include "client/error_report.h"
#include "console/text.h"

namespace {

// ---- The methods ----

struct method_entry {
    login_method method;
    // Compared byte for byte with the name the server sends, so a different case is a different,
    // unknown method.
    const char* name;
};

// A name missing here is refused as unknown. A new entry also needs its case in judge_method and
// judge_client_packet, and one in judge_method_data if the server may send it more data after its
// first answer.
constexpr method_entry methods[] = {
    {login_method::gate, "sqlcon_gate"},
    {login_method::mysql_native_password, "mysql_native_password"},
    {login_method::client_ed25519, "client_ed25519"},
    {login_method::caching_sha2_password, "caching_sha2_password"},
    {login_method::sha256_password, "sha256_password"},
    {login_method::mysql_clear_password, "mysql_clear_password"},
    {login_method::mysql_old_password, "mysql_old_password"},
    {login_method::dialog, "dialog"},
};

// A server asks dialog at most this many questions in one login.
constexpr unsigned char most_questions = 32;

// The first byte of the server's packets during a login.
constexpr unsigned char ok_byte = 0x00;
constexpr unsigned char more_data_byte = 0x01; // escapes a method's data
constexpr unsigned char switch_byte = 0xFE;
// These bytes are tested only at the start of a packet. A method's data that would itself begin
// with 0xFE or 0xFF arrives behind the 0x01 escape, which keeps it from being read as a request
// for a method or an error.
constexpr unsigned char error_byte = 0xFF;

// caching_sha2_password: "fast authentication done", after the escape.
constexpr unsigned char fast_done = 3;
// The one-byte requests for the server's RSA key.
constexpr unsigned char caching_key_request = 2;
// This differs from the caching_sha2_password request byte, so each is tested only while its own
// method runs.
constexpr unsigned char sha256_key_request = 1;

// Where the settings that make TLS verified are named.
constexpr const char verify_advice[] = "set ssl-ca and ssl-verify-server-cert, or ssl-fp";

// Whether `name` stands in the comma-separated `list` (white space around
// the names ignored).
bool listed(const char* name, const char* list) {
    // Names match only in full: against "dialog, client_ed25519" the name "dialog" matches and
    // "dial" does not, because the lengths are compared first. Case counts.
    const size_t length = strlen(name);
    const char* at = list;
    while (*at != '\0') {
        while (*at == ' ' || *at == '\t' || *at == ',')
            ++at;
        // The entry runs to the next comma, and white space at its end is then cut off; white
        // space inside it stays part of the name. After trailing separators the entry is empty,
        // which matches no name that has characters.
        const char* end = at;
        while (*end != '\0' && *end != ',')
            ++end;
        const char* last = end;
        while (last > at && (last[-1] == ' ' || last[-1] == '\t'))
            --last;
        if (static_cast<size_t>(last - at) == length && strncmp(at, name, length) == 0) return true;
        at = end;
    }
    return false;
}

// A null list and an empty one both mean that no restriction was set. Without this test an empty
// list would shut out each method.
bool restricted(const login_rules* rules) {
    return rules->restricted != nullptr && rules->restricted[0] != '\0';
}

// The password may go to the pinned key: no TLS (then the library encrypts
// to the key), and a key named.
bool pinned_key_used(const login_judge* judge) {
    // Over TLS the key does not count, even when the certificate was not verified, because the
    // library then sends the password inside the TLS stream instead of encrypting it to the key.
    return judge->tls == login_tls::none && judge->rules.pinned_key;
}

// ---- Ending the login ----

void refuse(login_judge* judge, unsigned int number, const char* text) {
    // Outcome and turn change together. With the outcome no longer running, judge_tls,
    // judge_client_packet and judge_server_packet turn away further calls without touching the
    // reason stored here.
    judge->outcome = login_outcome::refused;
    judge->turn = login_turn::over;
    judge->refusal_number = number;
    copy_bounded(judge->refusal, sizeof judge->refusal, text);
}

void refuse_method(login_judge* judge, const char* name, const char* reason) {
    char text[sizeof judge->refusal];
    // The name may come from the server, so its length is bounded. The fixed words take 29
    // characters, so with 64 for the name and 400 for the reason the text is at most 493 and fits
    // the 512 bytes with its end.
    snprintf(text, sizeof text, "Plugin %.64s could not be loaded: %.400s", name, reason);
    refuse(judge, CR_AUTH_PLUGIN_CANNOT_LOAD, text);
}

// Why a method that reveals the password may not run over this TLS, and
// what would let it.
void refuse_revealing(login_judge* judge, const char* name, const char* what, bool rsa) {
    // The `rsa` flag adds the hint about a key file, and only where there is no TLS: over TLS a
    // named key would not change the verdict.
    char reason[256];
    if (judge->tls == login_tls::none)
        snprintf(reason, sizeof reason, "%s would reveal the password without TLS (%s%s)", what,
                 verify_advice, rsa ? ", or server-public-key-path" : "");
    else
        snprintf(reason, sizeof reason,
                 "%s would reveal the password to a server whose certificate was not verified "
                 "(%s)",
                 what, verify_advice);
    refuse_method(judge, name, reason);
}

void refuse_out_of_turn(login_judge* judge, const char* what) {
    char text[sizeof judge->refusal];
    // The gate is tested first, because while it runs no method has been named, whoever's turn it
    // is. Of the turns left, client means the method still owes an answer; otherwise it has
    // finished.
    snprintf(text, sizeof text, "the server %s %s", what,
             judge->method == login_method::gate ? "before naming a method"
             : judge->turn == login_turn::client ? "before the method had answered"
                                                 : "after the method had done its part");
    refuse(judge, CR_SERVER_HANDSHAKE_ERR, text);
}

void accept(login_judge* judge) {
    // A last check before success. The judge starts with TLS set to none, so if TLS is required
    // and judge_tls was not called, even the server's OK ends in a refusal.
    if (judge->rules.tls_required && judge->tls == login_tls::none) {
        refuse(judge, CR_SSL_CONNECTION_ERROR, tls_required_text);
        return;
    }
    judge->outcome = login_outcome::accepted;
    judge->turn = login_turn::over;
}

// ---- The server's packets ----

server_packet_verdict verdict_of(server_verdict verdict, const unsigned char* data = nullptr,
                                 size_t length = 0) {
    // Verdicts without data keep the null pointer and zero length. Where there is data, it points
    // into the caller's packet and is not copied, so it lasts only as long as that buffer.
    return server_packet_verdict{verdict, data, length};
}

server_packet_verdict judge_switch(login_judge* judge, const unsigned char* packet, size_t length) {
    // The search stays inside the packet. With a length of 1 it covers no bytes and gives null,
    // and that case is handled first because a lone 0xFE has a meaning of its own.
    const unsigned char* name_end =
        static_cast<const unsigned char*>(memchr(packet + 1, '\0', length - 1));
    if (length == 1) {
        // The pre-4.1 request for the short scramble.
        refuse_method(judge, "mysql_old_password",
                      "the server asked for the scramble of servers before 4.1");
        return verdict_of(server_verdict::refused);
    }
    if (name_end == nullptr) {
        refuse(judge, CR_MALFORMED_PACKET, "the server's request for a method has no end");
        return verdict_of(server_verdict::refused);
    }
    const char* name = reinterpret_cast<const char*>(packet + 1);
    // An empty name is stopped here, before it can reach the comparison with the restricted-auth
    // list.
    if (name[0] == '\0') {
        refuse(judge, CR_AUTH_PLUGIN_CANNOT_LOAD, "the server asked for a method with no name");
        return verdict_of(server_verdict::refused);
    }
    login_method method = login_method::gate;
    switch (judge_method(name, &judge->rules, judge->tls, &method)) {
    case method_verdict::run:
        break;
    case method_verdict::unknown:
        refuse_method(judge, name, "sqlcon does not know its exchange");
        return verdict_of(server_verdict::refused);
    case method_verdict::own_name:
        refuse_method(judge, name, "it is sqlcon's own first answer, which no server asks for");
        return verdict_of(server_verdict::refused);
    case method_verdict::not_listed:
        refuse_method(judge, name, "the option files' restricted-auth does not name it");
        return verdict_of(server_verdict::refused);
    case method_verdict::cleartext:
        refuse_method(judge, name,
                      "it would send the password in clear (enable-cleartext-plugin allows it)");
        return verdict_of(server_verdict::refused);
    case method_verdict::reveals:
        // judge_method has set `method` by now, as it does for each name it knows. Of the methods
        // refused for this reason, only sha256_password could run with a pinned key, so only it
        // gets that hint.
        refuse_revealing(judge, name, "it", method == login_method::sha256_password);
        return verdict_of(server_verdict::refused);
    case method_verdict::no_terminal:
        refuse_method(judge, name, "its questions are answered only at a terminal");
        return verdict_of(server_verdict::refused);
    }
    // From here a second request for a method is refused, and the method must answer before the
    // server may send anything but an error.
    judge->switched = true;
    judge->method = method;
    judge->answers = 0;
    judge->turn = login_turn::client;
    const unsigned char* data = name_end + 1;
    // The data is whatever follows the name's zero byte. For 0xFE, "dialog", a zero and 5 more
    // bytes the length is 13, the data starts at offset 8 and 5 bytes are left; the result is 0
    // when nothing follows.
    return verdict_of(server_verdict::switched, data, length - static_cast<size_t>(data - packet));
}

// Data for the running method, its escape dropped.
server_packet_verdict judge_method_data(login_judge* judge, const unsigned char* packet,
                                        size_t length) {
    const bool escaped = packet[0] == more_data_byte;
    const unsigned char* data = escaped ? packet + 1 : packet;
    const size_t data_length = escaped ? length - 1 : length;
    // judge_server_packet has already dealt with the greeting and client turns, so this catches
    // data sent after the method has finished, and data sent where the server should have named a
    // method.
    if (judge->turn != login_turn::server || judge->method == login_method::gate) {
        refuse_out_of_turn(judge, "sent data");
        return verdict_of(server_verdict::refused);
    }
    switch (judge->method) {
    case login_method::caching_sha2_password:
        // Only the escaped form counts, 0x01 followed by 3. After it the client has nothing more
        // to send, so just an OK or an error may follow.
        if (length == 2 && escaped && packet[1] == fast_done) {
            judge->turn = login_turn::finished;
            return verdict_of(server_verdict::method_data, data, data_length);
        }
        // Anything else makes the library's plugin send the password itself:
        // in clear where it takes the connection for secure, else encrypted
        // to the pinned key.
        if (judge->tls != login_tls::verified &&
            !(pinned_key_used(judge) && !judge->rules.library_sends_clear)) {
            if (pinned_key_used(judge))
                refuse_method(judge, "caching_sha2_password",
                              "its full authentication would send the password in clear on this "
                              "local connection, not to the pinned key");
            else
                refuse_revealing(judge, "caching_sha2_password", "its full authentication", true);
            return verdict_of(server_verdict::refused);
        }
        // Tells judge_client_packet that the next answer carries the password or asks for a key,
        // and is no longer the scramble.
        judge->full_authentication = true;
        judge->turn = login_turn::client;
        return verdict_of(server_verdict::method_data, data, data_length);
    case login_method::dialog:
        // The first question comes with the request for the method and is not checked here. After
        // it is answered the count is 1, so 31 more questions pass, and the next one finds 32
        // answers and is refused.
        if (judge->answers >= most_questions) {
            refuse(judge, CR_SERVER_HANDSHAKE_ERR, "the server asked more than 32 questions");
            return verdict_of(server_verdict::refused);
        }
        judge->turn = login_turn::client;
        return verdict_of(server_verdict::method_data, data, data_length);
    // These methods go from client straight to finished, so the turn test above already stops
    // them; this keeps the refusal if that ever changes.
    default:
        // The other methods answer once and are done.
        refuse_out_of_turn(judge, "sent data");
        return verdict_of(server_verdict::refused);
    }
}

} // namespace

const char* login_method_name(login_method method) {
    for (const method_entry& entry : methods)
        if (entry.method == method) return entry.name;
    // Reached only for a value missing from the table. The result is an empty string, not null, so
    // callers can print or compare it.
    return "";
}

method_verdict judge_method(const char* name, const login_rules* rules, login_tls tls,
                            login_method* method) {
    const method_entry* found = nullptr;
    for (const method_entry& entry : methods)
        if (strcmp(entry.name, name) == 0) found = &entry;
    if (found == nullptr) return method_verdict::unknown;
    *method = found->method;
    // Tested before the list, so naming the gate in restricted-auth does not let a server ask for
    // it.
    if (found->method == login_method::gate) return method_verdict::own_name;
    // The list can only take methods away: a method it names must still pass the TLS, cleartext
    // and terminal tests below.
    if (restricted(rules) && !listed(name, rules->restricted)) return method_verdict::not_listed;
    const bool verified = tls == login_tls::verified;
    switch (found->method) {
    case login_method::mysql_native_password:
    case login_method::client_ed25519:
    case login_method::caching_sha2_password: // its full authentication is judged when asked for
        return method_verdict::run;
    case login_method::mysql_clear_password:
        // The setting alone decides here. Once it is on, the password may go in clear whatever the
        // TLS state.
        return rules->cleartext_allowed ? method_verdict::run : method_verdict::cleartext;
    case login_method::sha256_password:
        // Without TLS the library encrypts to the pinned key; with TLS it
        // sends the password in clear.
        return verified || (tls == login_tls::none && rules->pinned_key) ? method_verdict::run
                                                                         : method_verdict::reveals;
    case login_method::dialog:
        // The missing terminal is reported before the missing TLS, since better TLS settings would
        // not help a session that cannot answer questions.
        if (!rules->terminal) return method_verdict::no_terminal;
        return verified ? method_verdict::run : method_verdict::reveals;
    case login_method::mysql_old_password:
    case login_method::gate:
        break;
    }
    // Only mysql_old_password gets this far, as the gate returned above. It needs verified TLS,
    // and a pinned key does not replace that.
    return verified ? method_verdict::run : method_verdict::reveals;
}

void start_login_judge(login_judge* judge, const login_rules* rules) {
    *judge = login_judge{};
    // The rules are copied, but `restricted` is a pointer, so its text must outlive the judge.
    judge->rules = *rules;
    judge->turn = login_turn::greeting;
    judge->method = login_method::gate;
    judge->outcome = login_outcome::running;
}

void refuse_login(login_judge* judge, unsigned int number, const char* text) {
    refuse(judge, number, text);
}

bool judge_greeting(login_judge* judge, unsigned long capabilities) {
    if (judge->turn != login_turn::greeting) {
        refuse(judge, CR_SERVER_HANDSHAKE_ERR, "the server greeted twice");
        return false;
    }
    judge->capabilities = capabilities;
    // Checked before the client has answered, so a server that offers no TLS gets nothing of the
    // login.
    if (judge->rules.tls_required && (capabilities & CLIENT_SSL) == 0) {
        refuse(judge, CR_SSL_CONNECTION_ERROR, tls_required_text);
        return false;
    }
    if ((capabilities & CLIENT_PLUGIN_AUTH) != 0) {
        judge->turn = login_turn::client;
        return true;
    }
    // The library answers at once with a method of its own choosing.
    if ((capabilities & CLIENT_PROTOCOL_41) == 0 ||
        (capabilities & CLIENT_SECURE_CONNECTION) == 0) {
        refuse(judge, CR_AUTH_PLUGIN_CANNOT_LOAD,
               "the server is older than 4.1: its login would reveal the password");
        return false;
    }
    const char* native = login_method_name(login_method::mysql_native_password);
    if (restricted(&judge->rules) && !listed(native, judge->rules.restricted)) {
        refuse_method(judge, native, "the option files' restricted-auth does not name it");
        return false;
    }
    // The login packet carries the native answer to the greeting's scramble.
    judge->switched = true;
    // Method, count and turn are set as if the exchange had already run. Only an OK or an error is
    // then accepted; a request for another method is refused, and so is any further client answer.
    judge->method = login_method::mysql_native_password;
    judge->answers = 1;
    judge->turn = login_turn::finished;
    return true;
}

bool judge_tls(login_judge* judge, login_tls tls) {
    if (judge->outcome != login_outcome::running) return false;
    // Recorded before the check, because later verdicts read it. Until this call the value is
    // none, the state in which methods that reveal the password are refused unless a pinned key or
    // the cleartext setting allows them.
    judge->tls = tls;
    if (judge->rules.tls_required && tls == login_tls::none) {
        refuse(judge, CR_SSL_CONNECTION_ERROR, tls_required_text);
        return false;
    }
    return true;
}

bool judge_client_packet(login_judge* judge, const unsigned char* packet, size_t length) {
    if (judge->outcome != login_outcome::running) return false;
    if (judge->turn != login_turn::client) {
        refuse(judge, CR_SERVER_HANDSHAKE_ERR, "sqlcon would answer out of turn");
        return false;
    }
    // Guards the reads of packet[0] below, since an empty answer may come with a null pointer.
    const bool one_byte = length == 1 && packet != nullptr;
    switch (judge->method) {
    case login_method::gate:
        // The gate's answer must be empty because the server has not named a method yet: anything
        // in it would be sent before judge_method had ruled.
        if (length != 0) {
            refuse(judge, CR_SERVER_HANDSHAKE_ERR, "the first answer is empty");
            return false;
        }
        judge->turn = login_turn::server;
        return true;
    case login_method::caching_sha2_password:
        // The first answer is the scramble and the second, if the server asks for it, is the full
        // authentication. The key request is looked for only in the second, so a first answer of
        // one byte is not mistaken for it.
        if (judge->full_authentication) {
            // A key that could not be read is never replaced by the server's own.
            if (judge->tls != login_tls::verified && one_byte && packet[0] == caching_key_request) {
                refuse_method(judge, "caching_sha2_password",
                              "the key named by server-public-key-path cannot be read, and the "
                              "server's own key is not trusted");
                return false;
            }
            judge->turn = login_turn::finished;
        } else {
            // The scrambled password; an empty answer (no password) ends its part.
            judge->turn = length == 0 ? login_turn::finished : login_turn::server;
        }
        ++judge->answers;
        return true;
    case login_method::sha256_password:
        // A lone request byte means the library wants the server's own key instead of a pinned
        // one. Over verified TLS it passes, because the server's identity is already proven.
        if (judge->tls != login_tls::verified && one_byte && packet[0] == sha256_key_request) {
            refuse_method(judge, "sha256_password",
                          "the key named by server-public-key-path cannot be read, and the "
                          "server's own key is not trusted");
            return false;
        }
        break;
    case login_method::mysql_clear_password:
        // judge_method has tested this setting too; here it is tested again at the last point
        // before the password would leave.
        if (!judge->rules.cleartext_allowed) {
            refuse_method(judge, "mysql_clear_password",
                          "it would send the password in clear (enable-cleartext-plugin allows "
                          "it)");
            return false;
        }
        break;
    case login_method::dialog:
        // Counted for the question limit in judge_method_data. The turn goes back to the server,
        // which may ask again, accept or fail.
        ++judge->answers;
        judge->turn = login_turn::server;
        return true;
    case login_method::mysql_native_password:
    case login_method::client_ed25519:
    case login_method::mysql_old_password:
        break;
    }
    // One answer, and the method is done.
    ++judge->answers;
    judge->turn = login_turn::finished;
    return true;
}

server_packet_verdict judge_server_packet(login_judge* judge, const unsigned char* packet,
                                          size_t length) {
    // Once the login has ended, each further packet is refused and the stored outcome and reason
    // stay as they were.
    if (judge->outcome != login_outcome::running) return verdict_of(server_verdict::refused);
    if (length == 0) {
        refuse(judge, CR_MALFORMED_PACKET, "the server sent an empty packet");
        return verdict_of(server_verdict::refused);
    }
    if (judge->turn == login_turn::greeting) {
        refuse(judge, CR_SERVER_HANDSHAKE_ERR, "the server's greeting was not read");
        return verdict_of(server_verdict::refused);
    }
    // Tested before the turn, so an error is taken at any step after the greeting, even while the
    // client still owes an answer. The outcome is failed, not refused, and no refusal text is set.
    if (packet[0] == error_byte) {
        // The server refused the login: nothing was revealed by stopping here.
        judge->outcome = login_outcome::failed;
        judge->turn = login_turn::over;
        return verdict_of(server_verdict::failed);
    }
    if (judge->turn == login_turn::client) {
        refuse_out_of_turn(judge, packet[0] == ok_byte ? "ended the login" : "sent a packet");
        return verdict_of(server_verdict::refused);
    }
    // An OK is taken in the server and finished turns. That includes the reply to the gate's empty
    // answer, when the server lets the account in without naming a method.
    if (packet[0] == ok_byte) {
        accept(judge);
        return verdict_of(judge->outcome == login_outcome::accepted ? server_verdict::accepted
                                                                    : server_verdict::refused);
    }
    if (packet[0] == switch_byte) {
        // Either test is enough to show that a method was already chosen, by a request or by
        // judge_greeting for a server without plugin authentication.
        if (judge->method != login_method::gate || judge->switched) {
            refuse(judge, CR_AUTH_PLUGIN_CANNOT_LOAD,
                   "the server asked for a second method; a login takes one");
            return verdict_of(server_verdict::refused);
        }
        return judge_switch(judge, packet, length);
    }
    return judge_method_data(judge, packet, length);
}

bool greeting_capabilities(const unsigned char* packet, size_t length,
                           unsigned long* capabilities) {
    // One byte for the protocol number and at least one for the version's end are needed before
    // the search can start.
    if (length < 2) return false;
    const void* version_end = memchr(packet + 1, '\0', length - 1);
    if (version_end == nullptr) return false;
    // After the version: the thread id (4), the first 8 bytes of the
    // scramble and a filler byte; then the flags.
    const size_t flags_at =
        static_cast<size_t>(static_cast<const unsigned char*>(version_end) - packet) + 1 + 4 + 8 +
        1;
    // With a version of 5 characters its zero is at offset 6 and the flags start at 20. A packet
    // of 20 bytes is refused, 21 gives the low byte alone and 22 gives both. The high half then
    // needs 38 bytes, and the second part of the scramble 51.
    if (flags_at + 1 > length) return false;
    // The library reads two bytes where one may be left: the second is then
    // the zero it ends every packet with.
    unsigned long flags = packet[flags_at];
    if (flags_at + 1 < length) flags |= static_cast<unsigned long>(packet[flags_at + 1]) << 8;
    // The high half of the flags, when the 4.1 part of the greeting is there.
    if (flags_at + 18 <= length)
        flags |= (static_cast<unsigned long>(packet[flags_at + 5]) |
                  static_cast<unsigned long>(packet[flags_at + 6]) << 8)
                 << 16;
    // Without the scramble's second part there is no 4.1 scramble.
    if (flags_at + 18 + 13 > length) flags &= ~static_cast<unsigned long>(CLIENT_SECURE_CONNECTION);
    *capabilities = flags;
    // The flags are stored only on success; on a false return the caller's variable keeps its old
    // value.
    return true;
}

size_t read_wire(wire_reader* reader, const unsigned char* bytes, size_t size, bool* complete) {
    *complete = false;
    // The reader keeps its place between calls, so a header or body may be split anywhere. It must
    // start zeroed. Check `complete` and not the count, because a packet that ends exactly with
    // the input also returns `size`.
    size_t used = 0;
    while (used < size) {
        if (reader->header_used < sizeof reader->header) {
            reader->header[reader->header_used++] = bytes[used++];
            if (reader->header_used < sizeof reader->header) continue;
            // The length is three bytes, lowest first: 05 01 00 gives 5 + 256 = 261. The fourth
            // header byte is stored but not used.
            reader->length = reader->header[0] | static_cast<size_t>(reader->header[1]) << 8 |
                             static_cast<size_t>(reader->header[2]) << 16;
            reader->remaining = reader->length;
            reader->head_used = 0;
        } else {
            size_t take = size - used < reader->remaining ? size - used : reader->remaining;
            // Only the first 512 bytes are kept, while the rest is counted and dropped. A packet
            // of 700 bytes leaves head_used at 512 and 188 bytes skipped, so the true size is in
            // `length`.
            const size_t room = sizeof reader->head - reader->head_used;
            memcpy(reader->head + reader->head_used, bytes + used, take < room ? take : room);
            reader->head_used += take < room ? take : room;
            used += take;
            reader->remaining -= take;
        }
        // Also reached right after the header, so a packet of length 0 completes at once with an
        // empty head instead of waiting for a body.
        if (reader->remaining == 0) {
            // Makes the next call start on a new header. The head and length of the finished
            // packet stay until that header is complete, so read them before passing in more
            // bytes.
            reader->header_used = 0;
            *complete = true;
            return used;
        }
    }
    return used;
}
