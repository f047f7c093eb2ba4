// The login's state machine without a server: the methods a server may name,
// the greeting as the library reads it, the server's bytes cut into packets,
// and the whole exchange held by the gate over a fake I/O whose server
// follows a script and whose methods answer as the library's plugins do. The
// fake records every answer that would have gone out.
#include <gtest/gtest.h>

#include <errmsg.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "client/auth_plugin_layout.h"
#include "client/login_exchange.h"
#include "client/login_gate.h"

namespace {

// A scoped enum has no text of its own in a trace, so a failed case would not say which TLS state
// it ran under. The last branch takes whatever is neither none nor unverified, so a new login_tls
// value would show as "verified" until it is added here.
const char* tls_name(login_tls tls) {
    return tls == login_tls::none         ? "none"
           : tls == login_tls::unverified ? "unverified"
                                          : "verified";
}

// ---- Which method may run ----

TEST(JudgeMethod, OnlyKnownMethodsRunAndThoseThatRevealThePasswordOnlyOverVerifiedTls) {
    // One row is one call of judge_method: the name the server asked for, the connection's TLS,
    // the user's rules and the verdict they must give together.
    struct method_case {
        const char* name;
        login_tls tls;
        login_rules rules; // required, cleartext, pinned key, terminal, sends clear, restricted
        method_verdict verdict;
    };
    // The sets below change one setting each against this one. The terminal is true here so that
    // dialog is judged by TLS alone; piped clears it to reach no_terminal.
    const login_rules plain{false, false, false, true, false, nullptr};
    const login_rules cleartext{false, true, false, true, false, nullptr};
    const login_rules pinned{false, false, true, true, false, nullptr};
    const login_rules piped{false, false, false, false, false, nullptr};
    // The blanks before the first name and around the comma are deliberate: both names must still
    // match, so the list has to be split at the comma and trimmed before it is compared.
    const login_rules listed{false, false, false,
                             true,  false, " client_ed25519 , mysql_native_password"};
    const login_tls none = login_tls::none, unverified = login_tls::unverified,
                    verified = login_tls::verified;
    // The last row also fixes an order of checks. "client_ed2551" is neither known nor in the
    // list, and the verdict is unknown, not not_listed, so the name is looked up before
    // restricted-auth is applied. The cut and padded names keep a match by prefix or by trimming
    // from passing.
    const method_case cases[] = {
        // Challenge and response: the password never leaves.
        {"mysql_native_password", none, plain, method_verdict::run},
        {"client_ed25519", none, plain, method_verdict::run},
        {"caching_sha2_password", none, plain,
         method_verdict::run}, // its full part is judged later
        // The password itself: verified TLS, or encrypted to a pinned key.
        {"sha256_password", none, plain, method_verdict::reveals},
        {"sha256_password", unverified, plain, method_verdict::reveals},
        {"sha256_password", unverified, pinned, method_verdict::reveals}, // sent in clear over TLS
        {"sha256_password", none, pinned, method_verdict::run},
        {"sha256_password", verified, plain, method_verdict::run},
        {"mysql_old_password", none, plain, method_verdict::reveals},
        {"mysql_old_password", unverified, plain, method_verdict::reveals},
        {"mysql_old_password", verified, plain, method_verdict::run},
        {"dialog", unverified, plain, method_verdict::reveals},
        {"dialog", verified, plain, method_verdict::run},
        {"dialog", verified, piped, method_verdict::no_terminal},
        // Clear text only when the user accepted it, whatever the TLS.
        {"mysql_clear_password", verified, plain, method_verdict::cleartext},
        {"mysql_clear_password", unverified, plain, method_verdict::cleartext},
        {"mysql_clear_password", none, cleartext, method_verdict::run},
        // Names are whole; sqlcon's own and unknown ones never run.
        {"sqlcon_gate", verified, plain, method_verdict::own_name},
        {"auth_gssapi_client", verified, plain, method_verdict::unknown},
        {"mysql_native_passwor", none, plain, method_verdict::unknown},
        {"caching_sha2_password ", none, plain, method_verdict::unknown},
        {"", verified, plain, method_verdict::unknown},
        // restricted-auth: only what it names, whatever TLS allows.
        {"mysql_native_password", none, listed, method_verdict::run},
        {"client_ed25519", verified, listed, method_verdict::run},
        {"caching_sha2_password", verified, listed, method_verdict::not_listed},
        {"client_ed2551", none, listed, method_verdict::unknown},
    };
    for (const method_case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.name + "' over " + tls_name(c.tls));
        // Starts at a value that no row expects to run, so a judge_method that returned run
        // without setting the method would be caught by the name check below.
        login_method method = login_method::gate;
        EXPECT_EQ(judge_method(c.name, &c.rules, c.tls, &method), c.verdict);
        // The method is compared only for a run verdict. For the others nothing is asked of it, so
        // a caller may not rely on it after a refusal.
        if (c.verdict == method_verdict::run) {
            EXPECT_STREQ(login_method_name(method), c.name);
        }
    }
}

// ---- The greeting ----

constexpr unsigned long plugin_auth = CLIENT_PLUGIN_AUTH;
// Two flags, 0x0200 and 0x8000, that the judge tells apart: a server may claim the 4.1 protocol
// and yet send no usable 4.1 scramble. Both lie in the low 16 bits and so survive the short
// greeting, while CLIENT_PLUGIN_AUTH, bit 19, needs the long form.
constexpr unsigned long protocol_41 = CLIENT_PROTOCOL_41 | CLIENT_SECURE_CONNECTION;

// A greeting as servers send it: the 4.1 part and the plugin's name only when
// asked for.
std::string greeting(unsigned long flags, bool long_form = true, bool plugin_name = true) {
    // Protocol byte, version and its zero, 4 bytes of thread id, 8 of scramble, a filler and the
    // low 16 flags: 1 + 16 + 1 + 4 + 8 + 1 + 2 = 33 bytes. The cuts at 32 and 31 further down
    // count on this sum, so a longer version text would move them. "\x0a" is a literal of its own
    // because the 5 after it would be read as a further hex digit.
    std::string packet = std::string("\x0a") + "5.5.5-10.11-test" + '\0' +
                         std::string("\x07\0\0\0", 4) + "abcdefgh" + '\0' +
                         static_cast<char>(flags & 0xFF) + static_cast<char>((flags >> 8) & 0xFF);
    // The short form ends with the low flags, so whatever the caller put above bit 15 is lost, as
    // it would be on the wire.
    if (!long_form) return packet;
    // Character set, status, the high 16 flags, the scramble's length and ten zero bytes, then the
    // scramble's second part. 0x15 is 21: the 8 bytes above, these 12 and the closing zero. The
    // explicit lengths keep the zero bytes, which a plain literal would end at.
    packet += std::string("\x21\x02\0", 3) + static_cast<char>((flags >> 16) & 0xFF) +
              static_cast<char>((flags >> 24) & 0xFF) + '\x15' + std::string(10, '\0') +
              "ijklmnopqrst" + '\0';
    // Without the name the greeting ends right after the scramble's zero, which lets a test cut
    // into the scramble by taking bytes off the end.
    if (plugin_name) packet += std::string("mysql_native_password") + '\0';
    return packet;
}

// Only a view: the pointer holds as long as the string does. In a call such as bytes("x") the
// temporary lives until the call has returned, so the result may be passed on but not kept in a
// variable.
const unsigned char* bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Each packet is built or cut by greeting and then read back. The capabilities expected are what
// the reader must work with, which is less than the server claimed where the packet is too short
// to bear the claim out.
TEST(GreetingCapabilities, AreReadAsTheLibraryReadsThem) {
    struct greeting_case {
        const char* name;
        std::string packet;
        bool read;
        unsigned long capabilities;
    };
    // With the flags' values this is 0x88A04, so greeting writes the bytes 04 8A in the first part
    // and 08 00 in the second. The reader must join both halves to get plugin authentication back.
    const unsigned long mariadb = CLIENT_LONG_FLAG | protocol_41 | CLIENT_SSL | plugin_auth;
    const unsigned long sphinx = 0x8208; // PROTOCOL_41, SECURE_CONNECTION, CONNECT_WITH_DB
    // Ends with "ijklmnopqrst" and a zero, since no plugin name follows. Taking two bytes off
    // leaves 11 of the 12 scramble bytes, and CLIENT_SECURE_CONNECTION must then vanish from the
    // result though the server set it.
    const std::string cut = greeting(protocol_41, true, false);
    const greeting_case cases[] = {
        {"MariaDB", greeting(mariadb), true, mariadb},
        {"no plugin authentication", greeting(sphinx, true, false), true, sphinx},
        // Without the 4.1 part: the low flags only, and no 4.1 scramble.
        {"before 4.1", greeting(protocol_41 | plugin_auth, false), true, CLIENT_PROTOCOL_41},
        // The scramble's second part cut: no 4.1 scramble.
        {"scramble cut", cut.substr(0, cut.size() - 2), true, CLIENT_PROTOCOL_41},
        // One byte of flags left: the library's second byte is its own zero.
        {"one flag byte", greeting(0x0208).substr(0, 32), true, 0x08},
        {"no flags", greeting(0).substr(0, 31), false, 0},
        {"version without its end", std::string("\x0a") + "5.5.5", false, 0},
        {"empty", "", false, 0},
    };
    for (const greeting_case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned long capabilities = 0;
        EXPECT_EQ(greeting_capabilities(bytes(c.packet), c.packet.size(), &capabilities), c.read);
        // A greeting that could not be read promises nothing about the capabilities, so they are
        // compared only after a success.
        if (c.read) {
            EXPECT_EQ(capabilities, c.capabilities);
        }
    }
}

// The greeting is judged before anything is sent. A server without plugin authentication will be
// answered with the native scramble, so that method must be allowed by restricted-auth and the
// greeting must carry a 4.1 scramble; required TLS must be on offer in either case.
TEST(JudgeGreeting, ServersWithoutPluginAuthenticationGetTheNativeScrambleOnlyFrom41On) {
    struct greeting_case {
        const char* name;
        unsigned long capabilities;
        login_rules rules;
        bool taken;
        // The client error number that the refusal must carry, or 0 when the greeting is taken,
        // which also checks that a taken greeting leaves no number behind.
        unsigned int number;
    };
    const login_rules plain{false, false, false, true, false, nullptr};
    const login_rules required{true, false, false, true, false, nullptr};
    // Names a method other than the native one. With plugin authentication the server could still
    // ask for client_ed25519; without it only the native scramble is left, and the rule forbids
    // that.
    const login_rules ed25519_only{false, false, false, true, false, "client_ed25519"};
    const greeting_case cases[] = {
        {"plugin authentication", protocol_41 | plugin_auth, plain, true, 0},
        {"TLS required, not offered", protocol_41 | plugin_auth, required, false,
         CR_SSL_CONNECTION_ERROR},
        {"TLS required and offered", protocol_41 | plugin_auth | CLIENT_SSL, required, true, 0},
        {"4.1 without plugin authentication", protocol_41, plain, true, 0},
        {"without plugin authentication, TLS required", protocol_41, required, false,
         CR_SSL_CONNECTION_ERROR},
        {"without plugin authentication, TLS offered", protocol_41 | CLIENT_SSL, required, true, 0},
        {"without plugin authentication, native not listed", protocol_41, ed25519_only, false,
         CR_AUTH_PLUGIN_CANNOT_LOAD},
        {"before 4.1", 0, plain, false, CR_AUTH_PLUGIN_CANNOT_LOAD},
        {"4.1 without its scramble", CLIENT_PROTOCOL_41, plain, false, CR_AUTH_PLUGIN_CANNOT_LOAD},
    };
    for (const greeting_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A judge carries its outcome and refusal from one call to the next, so each case needs a
        // fresh one.
        login_judge judge;
        start_login_judge(&judge, &c.rules);
        EXPECT_EQ(judge_greeting(&judge, c.capabilities), c.taken);
        EXPECT_EQ(judge.refusal_number, c.number) << judge.refusal;
    }
}

TEST(JudgeGreeting, AServerWithoutPluginAuthenticationMayOnlyTakeOrRefuseTheLogin) {
    const login_rules plain{false, false, false, true, false, nullptr};
    const login_rules required{true, false, false, true, false, nullptr};
    // The state after a greeting without plugin authentication was taken: the TLS that then came
    // about, the server's first reply, and how the login must stand after it.
    struct reply_case {
        const char* name;
        login_rules rules;
        login_tls tls;
        std::string reply;
        login_outcome outcome;
    };
    // The seven bytes of OK need their length, as they begin with a zero. The request for another
    // method is written in pieces because a digit right after \0 would be read as part of the
    // octal escape; its length is 1 + 22 + 21 = 44.
    const reply_case cases[] = {
        {"OK", plain, login_tls::none, std::string("\0\0\0\2\0\0\0", 7), login_outcome::accepted},
        {"error", plain, login_tls::none, "\xff\x15\x04#28000denied", login_outcome::failed},
        {"another method", plain, login_tls::none,
         std::string("\xfe"
                     "mysql_native_password\0"
                     "01234567890123456789\0",
                     44),
         login_outcome::refused},
        {"the pre-4.1 scramble", plain, login_tls::none, "\xfe", login_outcome::refused},
        {"more data", plain, login_tls::none, "\x01\x04", login_outcome::refused},
        {"OK without the required TLS", required, login_tls::none, std::string("\0\0\0\2\0\0\0", 7),
         login_outcome::refused},
        {"OK with the required TLS", required, login_tls::unverified,
         std::string("\0\0\0\2\0\0\0", 7), login_outcome::accepted},
    };
    for (const reply_case& c : cases) {
        SCOPED_TRACE(c.name);
        login_judge judge;
        start_login_judge(&judge, &c.rules);
        // TLS is offered and plugin authentication is not, so this passes for both rule sets and
        // the case is decided by what follows, not by the greeting.
        ASSERT_TRUE(judge_greeting(&judge, protocol_41 | CLIENT_SSL));
        // judge_tls can end the login by itself. In "OK without the required TLS" it returns
        // false, the reply is never judged, and the outcome must already be refused although the
        // server said OK.
        if (judge_tls(&judge, c.tls)) judge_server_packet(&judge, bytes(c.reply), c.reply.size());
        EXPECT_EQ(judge.outcome, c.outcome) << judge.refusal;
        // Nothing may be answered once it is decided.
        EXPECT_FALSE(judge_client_packet(&judge, bytes("x"), 1));
    }
}

// ---- Packets from a byte stream ----

TEST(ReadWire, PacketsComeWholeHoweverTheBytesArrive) {
    const std::string first = greeting(protocol_41 | plugin_auth);
    // Its length must be reported in full although only the beginning is stored, so the reader has
    // to go on counting bytes that it drops.
    const std::string second(600, 'x'); // longer than the head that is kept
    std::string stream;
    // The empty payload is a packet of four header bytes alone. It must be reported as complete as
    // soon as its header is, without waiting for a byte that never comes.
    for (const std::string& payload : {first, second, std::string()}) {
        const size_t length = payload.size();
        // The length goes in three bytes, the lowest first: 600 is 0x258 and becomes 58 02 00. The
        // fourth header byte is the sequence number, left at 0 in all three packets, as nothing
        // here depends on it.
        stream += static_cast<char>(length & 0xFF);
        stream += static_cast<char>((length >> 8) & 0xFF);
        stream += static_cast<char>((length >> 16) & 0xFF);
        stream += '\0';
        stream += payload;
    }
    // Pieces of 1 cut each header apart, 3 parts the first length from its sequence byte, 7 drifts
    // across the packets' borders, and the last size gives the three packets in a single piece.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        // One reader serves the whole stream, since it holds the half-read header or payload
        // between pieces. It must start zeroed.
        wire_reader reader{};
        std::vector<std::string> packets;
        std::vector<size_t> lengths;
        for (size_t at = 0; at < stream.size(); at += piece) {
            // The last piece may be shorter than the others, and reading a full one would run past
            // the stream's end.
            const size_t size = std::min(piece, stream.size() - at);
            size_t used = 0;
            // A piece can hold the end of one packet and the start of the next. read_wire stops
            // after a packet's last byte and returns what it used, so the rest is given to it
            // again. It must use at least one byte whenever it is given some, or this loop would
            // not end.
            while (used < size) {
                bool complete = false;
                used += read_wire(&reader, bytes(stream) + at + used, size - used, &complete);
                if (!complete) continue;
                // Copied at once, because the next call uses the same head for the next packet.
                // The smaller of the two lengths is taken: length counts the whole packet and can
                // exceed what the head holds.
                packets.emplace_back(reinterpret_cast<const char*>(reader.head),
                                     std::min(reader.length, reader.head_used));
                lengths.push_back(reader.length);
            }
        }
        // Stops the test here if the count is wrong, as the lines below index the vectors.
        ASSERT_EQ(packets.size(), 3u);
        EXPECT_EQ(packets[0], first);
        EXPECT_EQ(packets[1], second.substr(0, wire_head_size));
        EXPECT_EQ(lengths[1], second.size());
        EXPECT_EQ(lengths[2], 0u);
    }
}

// ---- The whole exchange over a fake I/O ----

const std::string ok_packet("\0\0\0\2\0\0\0", 7);
// The header 0xff is what matters to the fake: fake_read turns such a packet into a failed read.
// The next two bytes are the error number, low byte first: 0x0415, or 1045, MySQL's "access
// denied", with its SQL state 28000.
const std::string denied = "\xff\x15\x04#28000Access denied";
// Twenty characters and a zero, 21 bytes in all, the length that the native, caching_sha2 and
// sha256 methods insist on below.
const std::string scramble = std::string("abcdefghijklmnopqrst") + '\0';
// Appears in an answer only when a method sends it in clear, so finding it in the written answers
// shows that the password itself went out.
const std::string password = "secret";

// The request to switch methods: 0xfe, the name, a zero, then the data the method reads first. For
// mysql_native_password with the usual scramble that is 1 + 21 + 1 + 21 = 44 bytes. Methods that
// need other data pass their own, even an empty string.
std::string asks_for(const std::string& name, const std::string& data = scramble) {
    return "\xfe" + name + '\0' + data;
}

struct fake_io {
    login_io io{};                   // first, so that it casts back
    std::vector<std::string> server; // what the server sends, in order
    // Moves only when a packet is really handed out. An error packet or the script's end leaves it
    // where it is, so it equals the script's size only when the whole script was read.
    size_t next = 0;
    std::vector<std::string> written; // every answer that went
    login_tls tls = login_tls::none;
    // Whether the method finds a local key to encrypt to. The rules say separately that a key was
    // named; the two differ in the cases where the named key cannot be read.
    bool pinned_key_readable = false;
    // Owns the bytes that fake_read points to. They are replaced at the next read, so a packet
    // must be used or copied before then.
    std::string held; // the packet handed out last
};

// The callbacks get nothing but the login_io, and this leads back to the script and the record. It
// works only for the io inside a fake_io and only while that is the first member; a copy of the io
// alone would lead to memory that is no fake_io.
fake_io& fake_of(login_io* io) {
    return *reinterpret_cast<fake_io*>(io);
}

bool fake_read(login_io* io, const unsigned char** packet, size_t* length) {
    fake_io& fake = fake_of(io);
    // An error packet, like a lost connection, is the I/O's own report.
    if (fake.next >= fake.server.size() || fake.server[fake.next][0] == '\xff') return false;
    // Copied into the fake first, since the pointer given out has to stay valid after this
    // returns.
    fake.held = fake.server[fake.next++];
    *packet = bytes(fake.held);
    *length = fake.held.size();
    return true;
}

// Records without judging. An answer missing from the record was therefore stopped before it
// reached the I/O, which is how the tests see that a refusal came in time. An empty answer is
// recorded too and counts as one.
int fake_write(login_io* io, const unsigned char* packet, int length) {
    fake_of(io).written.emplace_back(reinterpret_cast<const char*>(packet),
                                     static_cast<size_t>(length));
    return 0;
}

// The TLS state becomes known to the gate only here, after the first answer. That is why a method
// that needs verified TLS cannot be judged at the greeting.
bool fake_first_answer_sent(login_io* io, login_tls* tls) {
    *tls = fake_of(io).tls;
    return true;
}

// Always TCP, also in the case of a local socket: there the rules carry the fact that the
// connection sends in clear, not this answer. The other fields are left as they came.
void fake_info(login_io*, MYSQL_PLUGIN_VIO_INFO* info) {
    info->protocol = MYSQL_PLUGIN_VIO_INFO::MYSQL_VIO_TCP;
}

// Goes through the I/O that the gate handed to the method, not to fake_write directly, so the gate
// can judge the answer. A result other than 0 means that it did not go out, and the callers give
// up on it.
int send(MYSQL_PLUGIN_VIO* vio, const std::string& answer) {
    return vio->write_packet(vio, bytes(answer), static_cast<int>(answer.size()));
}

// The library's plugins, as their source answers (Connector/C 3.3).
int fake_method(fake_io& fake, login_method method, MYSQL_PLUGIN_VIO* vio) {
    unsigned char* packet = nullptr;
    // The first read gives the data that came with the request for the method, so no packet of the
    // script is used up for it. Zero bytes are allowed, as mysql_clear_password gets none.
    int length = vio->read_packet(vio, &packet);
    if (length < 0) return CR_ERROR;
    // True for unverified TLS as well: a method sees only that the connection is encrypted and
    // would then send the password in clear. Keeping it from doing so over unverified TLS is left
    // to the gate.
    const bool tls = fake.tls != login_tls::none;
    switch (method) {
    case login_method::mysql_native_password:
        // The library's takes its I/O for its own, to see whether this is a
        // change of user (then it would answer the greeting's scramble).
        if (reinterpret_cast<library_login_vio*>(vio)->mysql_change_user != 0) return CR_ERROR;
        if (length != 21) return CR_SERVER_HANDSHAKE_ERR;
        // The letter tells which method answered and the length is that of the real answer, so the
        // expected answers can be compared byte for byte without any hashing.
        return send(vio, std::string(20, 'N')) != 0 ? CR_ERROR : CR_OK;
    case login_method::client_ed25519:
        // 32 bytes of data are needed here, not the usual 21. The case with 31 ends at this line
        // with nothing sent: the method fails by itself and the judge's outcome stays running.
        if (length != 32) return CR_SERVER_HANDSHAKE_ERR;
        return send(vio, std::string(64, 'E')) != 0 ? CR_ERROR : CR_OK;
    case login_method::mysql_old_password:
        // No length check, and the answer is 8 bytes with a closing zero. This method and the
        // clear one answer whatever they are given, so only the gate stands between the request
        // and the answer.
        return send(vio, std::string(8, 'O') + '\0') != 0 ? CR_ERROR : CR_OK;
    case login_method::mysql_clear_password:
        return send(vio, password + '\0') != 0 ? CR_ERROR : CR_OK;
    case login_method::caching_sha2_password: {
        if (length != 21) return CR_SERVER_HANDSHAKE_ERR;
        // The fast part sends a scramble only, so it may go out over any connection. What the
        // server replies decides whether the password itself is wanted.
        if (send(vio, std::string(32, 'S')) != 0) return CR_ERROR;
        // The byte 01 at the front of the script's packets is an escape that is gone by the time
        // the method sees them: 01 03 arrives here as the single byte 3, and 01 04 as 4.
        length = vio->read_packet(vio, &packet);
        if (length == -1) return CR_ERROR;
        if (length == 1 && packet[0] == 3) return CR_OK;
        // Only a single byte that is not 4 stops here. Any other length, such as 0 or 2, falls
        // through to full authentication, so an odd packet leads to the password being sent unless
        // the gate refuses it. The cases "full: 01" and "full: 01 04 04" rest on this.
        if (length == 1 && packet[0] != 4) return CR_ERROR;
        // Full authentication: in clear where the library takes the
        // connection for secure, else encrypted to a key.
        if (tls) return send(vio, password + '\0') != 0 ? CR_ERROR : CR_OK;
        // Without a local key the method asks the server for one and would encrypt to whatever
        // comes back. The gate must stop the request itself: in "full, pinned key unreadable" not
        // even the 02 may show up among the written answers.
        if (!fake.pinned_key_readable &&
            (send(vio, "\x02") != 0 || vio->read_packet(vio, &packet) < 0))
            return CR_ERROR;
        return send(vio, std::string(256, 'R')) != 0 ? CR_ERROR : CR_OK;
    }
    case login_method::sha256_password:
        if (length != 21) return CR_SERVER_HANDSHAKE_ERR;
        // No fast part here: the first answer is already the password, in clear or encrypted. The
        // method can therefore be judged when it is asked for, while caching_sha2_password has to
        // be judged again at the server's reply.
        if (tls) return send(vio, password + '\0') != 0 ? CR_ERROR : CR_OK;
        // As in caching_sha2_password, except that the byte which asks for the key is 01.
        if (!fake.pinned_key_readable &&
            (send(vio, "\x01") != 0 || vio->read_packet(vio, &packet) < 0))
            return CR_ERROR;
        return send(vio, std::string(256, 'R')) != 0 ? CR_ERROR : CR_OK;
    case login_method::dialog:
        for (;;) {
            // The first byte of a question says how to treat it, and its lowest bit marks the last
            // one: after 05 the method is done, after 02 or 04 it waits for another. A dialog's
            // first question must not be empty, or there is no byte to read here.
            const unsigned char kind = packet[0];
            if (send(vio, "answer" + std::string(1, '\0')) != 0) return CR_ERROR;
            if ((kind & 1) == 1) return CR_OK;
            // An empty question ends the dialog like a failed read, so the next turn has a first
            // byte. Nothing here limits the number of turns; that is the gate's part.
            if (vio->read_packet(vio, &packet) <= 0) return CR_ERROR;
        }
    // Stands for sqlcon's own plugin and is no method to run, so it ends in the error below.
    case login_method::gate:
        break;
    }
    return CR_ERROR;
}

int fake_run_method(login_io* io, login_method method, MYSQL_PLUGIN_VIO* vio) {
    return fake_method(fake_of(io), method, vio);
}

fake_io fake_server(const std::vector<std::string>& server, login_tls tls) {
    // Returned by value, which works because the fake holds no pointer into itself. Take &fake.io
    // only from the caller's variable, once the fake has reached its final place.
    fake_io fake;
    // Filled by position: read, write, first answer sent, run a method, describe the connection. A
    // new member of login_io must be added here in the same place.
    fake.io = {fake_read, fake_write, fake_first_answer_sent, fake_run_method, fake_info};
    fake.server = server;
    fake.tls = tls;
    return fake;
}

// One whole login: the rules and the connection it starts from, the server's script, and what must
// have come of it. The fields are filled by position in the cases below.
struct exchange_case {
    const char* name;
    login_rules rules;
    login_tls tls;
    bool pinned_key_readable;
    std::vector<std::string> server;
    // Besides accepted, refused by the judge and failed by the server, this can be running: the
    // method gave up and the judge never came to a decision.
    login_outcome outcome;
    std::string refusal;              // the start of the refusal, when refused
    std::vector<std::string> written; // what went out, the gate's empty first answer included
};

// Without this GoogleTest has no text for a case and prints its raw bytes. It finds the function
// through the argument's type, so it must stay in the same namespace as exchange_case.
void PrintTo(const exchange_case& c, std::ostream* out) {
    *out << c.name;
}

class HoldLogin : public testing::TestWithParam<exchange_case> {};

TEST_P(HoldLogin, EveryPacketIsJudgedAndNothingGoesAfterARefusal) {
    const exchange_case& c = GetParam();
    fake_io fake = fake_server(c.server, c.tls);
    fake.pinned_key_readable = c.pinned_key_readable;
    login_state login{};
    start_login_judge(&login.judge, &c.rules);
    // The greeting is the same for each case and always good: it offers both plugin authentication
    // and TLS. A case that requires TLS passes here as well, and is refused only when the
    // connection turns out to have none.
    ASSERT_TRUE(judge_greeting(&login.judge, protocol_41 | plugin_auth | CLIENT_SSL));
    const int result = hold_login(&fake.io, &login);
    EXPECT_EQ(login.judge.outcome, c.outcome) << login.judge.refusal;
    // Compared in both directions: the handshake is reported complete for an accepted login and
    // for nothing else, so a refused, failed or undecided one cannot look like a success to the
    // library.
    EXPECT_EQ(result == CR_OK_HANDSHAKE_COMPLETE, c.outcome == login_outcome::accepted);
    if (c.outcome == login_outcome::accepted) {
        // The length of the final OK, 7 bytes here, must be kept, whichever method ran before it.
        EXPECT_EQ(login.last_length, ok_packet.size());
    }
    // Compares as many characters as the case gives, so a long message can be checked by its
    // start. With an empty expectation nothing is compared; the outcome above carries such a case.
    EXPECT_EQ(std::string(login.judge.refusal).substr(0, c.refusal.size()), c.refusal);
    // Number, order and bytes must all agree. For a refused case this shows that the answer in
    // question never left, since the list ends with the answer before it.
    EXPECT_EQ(fake.written, c.written);
    // Nothing of the server's script is left unjudged when the login was taken.
    if (c.outcome == login_outcome::accepted) {
        // A login taken too early would leave packets unread and start the session in the middle
        // of the server's stream.
        EXPECT_EQ(fake.next, fake.server.size());
    }
}

// The baseline for the cases: no TLS required, no clear text, no pinned key, a terminal present.
// The sets after it add or remove settings from it, so a difference in outcome can be traced to
// them.
const login_rules plain{false, false, false, true, false, nullptr};
const login_rules with_cleartext{false, true, false, true, false, nullptr};
const login_rules with_key{false, false, true, true, false, nullptr};
// As with_key, but the connection is marked as one on which the library sends the password in
// clear. A pinned key is then no help, and full authentication is refused although the key can be
// read.
const login_rules key_on_socket{false, false, true, true, true, nullptr};
const login_rules piped{false, false, false, false, false, nullptr};
const login_rules required{true, false, false, true, false, nullptr};
const login_tls none = login_tls::none;
const login_tls unverified = login_tls::unverified;
const login_tls verified = login_tls::verified;
const login_outcome accepted = login_outcome::accepted;
const login_outcome refused = login_outcome::refused;
const login_outcome failed = login_outcome::failed;
// The gate answers the greeting with an empty packet before a method has been chosen. Each list of
// written answers in the cases begins with it, also when the login is refused right after.
const std::string first = "";
// This and the following answers must match what fake_method sends, in letter and in length. A
// change there has to be made here too.
const std::string native_answer(20, 'N');
const std::string scrambled(32, 'S');
const std::string clear = password + '\0';
const std::string to_key(256, 'R');
// The part common to the refusals of full authentication for want of TLS. It ends with a blank so
// that a case can add the reason, as in "without TLS"; cases that only need the refusal use it as
// it stands.
const std::string no_verify =
    "Plugin caching_sha2_password could not be loaded: its full authentication would reveal the "
    "password ";

// Take "full over verified TLS": the request brings the scramble and 32 times S goes out; 01 04
// asks for full authentication; TLS is on, so "secret" and a zero go out; OK then ends the login
// as accepted. With unverified TLS the method would do the same, but the judge refuses at 01 04
// and the list of answers ends with the S. Accepted scripts end with OK, and a packet after the
// refused one would go unread.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, HoldLogin,
    testing::Values(
        // The gate's own first answer, and what may follow it.
        exchange_case{"native",
                      plain,
                      none,
                      false,
                      {asks_for("mysql_native_password"), ok_packet},
                      accepted,
                      "",
                      {first, native_answer}},
        exchange_case{"taken at once", plain, none, false, {ok_packet}, accepted, "", {first}},
        exchange_case{"denied at once", plain, none, false, {denied}, failed, "", {first}},
        exchange_case{"data for no method",
                      plain,
                      none,
                      false,
                      {"\x01\x04"},
                      refused,
                      "the server sent data before naming a method",
                      {first}},
        exchange_case{"sqlcon's own name",
                      plain,
                      verified,
                      false,
                      {asks_for("sqlcon_gate")},
                      refused,
                      "Plugin sqlcon_gate could not be loaded: it is sqlcon's own",
                      {first}},
        exchange_case{"no name",
                      plain,
                      verified,
                      false,
                      {asks_for("")},
                      refused,
                      "the server asked for a method with no name",
                      {first}},
        exchange_case{"unknown name",
                      plain,
                      verified,
                      false,
                      {asks_for("auth_gssapi_client")},
                      refused,
                      "Plugin auth_gssapi_client could not be loaded: sqlcon does not know",
                      {first}},
        exchange_case{"the pre-4.1 scramble",
                      plain,
                      verified,
                      false,
                      {"\xfe"},
                      refused,
                      "Plugin mysql_old_password could not be loaded",
                      {first}},
        exchange_case{"a name without its end",
                      plain,
                      none,
                      false,
                      {"\xfemysql_native"},
                      refused,
                      "the server's request for a method has no end",
                      {first}},
        exchange_case{"a second method",
                      plain,
                      none,
                      false,
                      {asks_for("mysql_native_password"), asks_for("mysql_native_password")},
                      refused,
                      "the server asked for a second method",
                      {first, native_answer}},
        exchange_case{"more after the answer",
                      plain,
                      none,
                      false,
                      {asks_for("mysql_native_password"), "\x01more"},
                      refused,
                      "the server sent data after the method had done its part",
                      {first, native_answer}},
        exchange_case{"a method that fails on its own",
                      plain,
                      none,
                      false,
                      {asks_for("client_ed25519", std::string(31, 'n'))},
                      login_outcome::running,
                      "",
                      {first}},
        exchange_case{"not listed",
                      {false, false, false, true, false, "client_ed25519"},
                      none,
                      false,
                      {asks_for("mysql_native_password")},
                      refused,
                      "Plugin mysql_native_password could not be loaded: the option files' "
                      "restricted-auth",
                      {first}},
        exchange_case{"TLS required and not there",
                      required,
                      none,
                      false,
                      {ok_packet},
                      refused,
                      "TLS/SSL error: SSL is required",
                      {first}},
        // caching_sha2_password: its fast path anywhere, the password itself
        // only over verified TLS or to a pinned key.
        exchange_case{"fast authentication",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x01\x03", ok_packet},
                      accepted,
                      "",
                      {first, scrambled}},
        exchange_case{"fast: OK at once",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), ok_packet},
                      accepted,
                      "",
                      {first, scrambled}},
        exchange_case{"fast: denied",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), denied},
                      failed,
                      "",
                      {first, scrambled}},
        exchange_case{"full: 01 04",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x01\x04"},
                      refused,
                      no_verify + "without TLS",
                      {first, scrambled}},
        exchange_case{"full: 01",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x01"},
                      refused,
                      no_verify,
                      {first, scrambled}},
        exchange_case{"full: 04 04",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x04\x04"},
                      refused,
                      no_verify,
                      {first, scrambled}},
        exchange_case{"full: 01 04 04",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x01\x04\x04"},
                      refused,
                      no_verify,
                      {first, scrambled}},
        exchange_case{"full: 03 ff",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x03\xff"},
                      refused,
                      no_verify,
                      {first, scrambled}},
        exchange_case{"full: 03 without its escape",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x03"},
                      refused,
                      no_verify,
                      {first, scrambled}},
        exchange_case{"full over unverified TLS",
                      plain,
                      unverified,
                      false,
                      {asks_for("caching_sha2_password"), "\x01\x04"},
                      refused,
                      no_verify + "to a server whose certificate was not verified",
                      {first, scrambled}},
        exchange_case{"full over unverified TLS, key pinned",
                      with_key,
                      unverified,
                      true,
                      {asks_for("caching_sha2_password"), "\x01\x04"},
                      refused,
                      no_verify,
                      {first, scrambled}},
        exchange_case{"full over verified TLS",
                      plain,
                      verified,
                      false,
                      {asks_for("caching_sha2_password"), "\x01\x04", ok_packet},
                      accepted,
                      "",
                      {first, scrambled, clear}},
        exchange_case{"full to the pinned key",
                      with_key,
                      none,
                      true,
                      {asks_for("caching_sha2_password"), "\x01\x04", ok_packet},
                      accepted,
                      "",
                      {first, scrambled, to_key}},
        exchange_case{"full, pinned key unreadable",
                      with_key,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x01\x04", "\x01-----BEGIN"},
                      refused,
                      "Plugin caching_sha2_password could not be loaded: the key named by "
                      "server-public-key-path cannot be read",
                      {first, scrambled}},
        exchange_case{"full on a local socket, key pinned",
                      key_on_socket,
                      none,
                      true,
                      {asks_for("caching_sha2_password"), "\x01\x04"},
                      refused,
                      "Plugin caching_sha2_password could not be loaded: its full authentication "
                      "would send the password in clear on this local connection",
                      {first, scrambled}},
        exchange_case{"fast, then more",
                      plain,
                      none,
                      false,
                      {asks_for("caching_sha2_password"), "\x01\x03", "\x01\x04"},
                      refused,
                      "the server sent data after the method had done its part",
                      {first, scrambled}},
        // The other methods that send the password, or what stands for it.
        exchange_case{"sha256 without TLS",
                      plain,
                      none,
                      false,
                      {asks_for("sha256_password")},
                      refused,
                      "Plugin sha256_password could not be loaded: it would reveal the password "
                      "without TLS (set ssl-ca and ssl-verify-server-cert, or ssl-fp, or "
                      "server-public-key-path)",
                      {first}},
        exchange_case{"sha256 over unverified TLS",
                      with_key,
                      unverified,
                      true,
                      {asks_for("sha256_password")},
                      refused,
                      "Plugin sha256_password could not be loaded: it would reveal the password to "
                      "a server whose certificate was not verified (set ssl-ca and "
                      "ssl-verify-server-cert, or ssl-fp)",
                      {first}},
        exchange_case{"sha256 over verified TLS",
                      plain,
                      verified,
                      false,
                      {asks_for("sha256_password"), ok_packet},
                      accepted,
                      "",
                      {first, clear}},
        exchange_case{"sha256 to the pinned key",
                      with_key,
                      none,
                      true,
                      {asks_for("sha256_password"), ok_packet},
                      accepted,
                      "",
                      {first, to_key}},
        exchange_case{"sha256, pinned key unreadable",
                      with_key,
                      none,
                      false,
                      {asks_for("sha256_password"), "\x01-----BEGIN"},
                      refused,
                      "Plugin sha256_password could not be loaded: the key named by",
                      {first}},
        exchange_case{"clear text without enable-cleartext-plugin",
                      plain,
                      verified,
                      false,
                      {asks_for("mysql_clear_password", "")},
                      refused,
                      "Plugin mysql_clear_password could not be loaded: it would send the "
                      "password in clear (enable-cleartext-plugin allows it)",
                      {first}},
        exchange_case{"clear text allowed",
                      with_cleartext,
                      none,
                      false,
                      {asks_for("mysql_clear_password", ""), ok_packet},
                      accepted,
                      "",
                      {first, clear}},
        exchange_case{"old password over verified TLS",
                      plain,
                      verified,
                      false,
                      {asks_for("mysql_old_password"), ok_packet},
                      accepted,
                      "",
                      {first, std::string(8, 'O') + '\0'}},
        exchange_case{"old password over unverified TLS",
                      plain,
                      unverified,
                      false,
                      {asks_for("mysql_old_password")},
                      refused,
                      "Plugin mysql_old_password could not be loaded: it would reveal",
                      {first}},
        exchange_case{"dialog over verified TLS",
                      plain,
                      verified,
                      false,
                      {asks_for("dialog", "\x02Question: "), "\x05Password: ", ok_packet},
                      accepted,
                      "",
                      {first, "answer" + std::string(1, '\0'), "answer" + std::string(1, '\0')}},
        exchange_case{"dialog over unverified TLS",
                      plain,
                      unverified,
                      false,
                      {asks_for("dialog", "\x04Password: ")},
                      refused,
                      "Plugin dialog could not be loaded: it would reveal the password to a server "
                      "whose certificate was not verified",
                      {first}},
        exchange_case{"dialog, piped",
                      piped,
                      verified,
                      false,
                      {asks_for("dialog", "\x04Password: ")},
                      refused,
                      "Plugin dialog could not be loaded: its questions are answered only at a "
                      "terminal",
                      {first}},
        exchange_case{"ed25519",
                      plain,
                      none,
                      false,
                      {asks_for("client_ed25519", std::string(32, '\0')), ok_packet},
                      accepted,
                      "",
                      {first, std::string(64, 'E')}}));

// Dialog's questions are bounded: a server cannot ask for ever.
TEST(HoldLogin, ADialogOfMoreThan32QuestionsIsRefused) {
    // The request itself carries the first question. Its kind 02 has the lowest bit clear, so the
    // method never takes a question for the last one and would go on answering as long as it is
    // asked.
    std::vector<std::string> server = {asks_for("dialog", "\x02Q: ")};
    // With the first one this makes 41 questions, well over the limit, so the script cannot run
    // out before the gate steps in.
    for (int question = 0; question < 40; ++question)
        server.push_back("\x02Q: ");
    // Over less than verified TLS dialog would be refused before its first question, and the limit
    // would not be reached.
    fake_io fake = fake_server(server, verified);
    login_state login{};
    start_login_judge(&login.judge, &plain);
    ASSERT_TRUE(judge_greeting(&login.judge, protocol_41 | plugin_auth | CLIENT_SSL));
    // An error and not a completed handshake, so the library cannot go on with the connection.
    EXPECT_EQ(hold_login(&fake.io, &login), CR_ERROR);
    EXPECT_STREQ(login.judge.refusal, "the server asked more than 32 questions");
    EXPECT_EQ(fake.written.size(), 33u); // the first answer and 32 of dialog's
}

// An OK is taken only once the method has answered.
TEST(JudgeServerPacket, AnOkBeforeTheMethodHasAnsweredIsRefused) {
    // Drives the judge by hand in the order the gate uses: the greeting, the empty first answer,
    // the TLS state, then the server's packets. With the gate in between, the method would answer
    // before the OK was read, and this state could not be reached.
    login_judge judge;
    start_login_judge(&judge, &plain);
    ASSERT_TRUE(judge_greeting(&judge, protocol_41 | plugin_auth));
    // The gate's empty first answer. It must be allowed, but it does not count as the method's
    // answer, or the OK below would be accepted.
    ASSERT_TRUE(judge_client_packet(&judge, nullptr, 0));
    ASSERT_TRUE(judge_tls(&judge, none));
    const std::string request = asks_for("mysql_native_password");
    // From here a method is chosen and owes an answer. The step is asserted because the refusal
    // below would mean something else if the request itself had been refused.
    ASSERT_EQ(judge_server_packet(&judge, bytes(request), request.size()).verdict,
              server_verdict::switched);
    // No client packet was judged since the switch. The same OK is accepted in the exchange cases,
    // where the method's answer lies between the two.
    EXPECT_EQ(judge_server_packet(&judge, bytes(ok_packet), ok_packet.size()).verdict,
              server_verdict::refused);
    EXPECT_STREQ(judge.refusal, "the server ended the login before the method had answered");
}

// ---- After the library reported success ----

TEST(LoginHolds, AConnectionWithoutTheRequiredTlsIsNotUsedWhateverTheLibrarySaid) {
    // A handle that never connected has no cipher: what a library that
    // skipped TLS would leave.
    MYSQL handle;
    // Sets up the caller's own storage and allocates what the handle needs. If it fails there is
    // nothing to close, so the test may stop here.
    ASSERT_NE(mysql_init(&handle), nullptr);
    login_state login{};
    start_login_judge(&login.judge, &required);
    // Set by hand to the best outcome the judge can give, so that the missing cipher is the only
    // thing left to object to. login_holds must look at the connection itself and not rely on the
    // outcome.
    login.judge.outcome = login_outcome::accepted;
    error_report report{};
    EXPECT_FALSE(login_holds(&login, &handle, &report));
    // The library's constant is signed and the report's number is not; the cast keeps the
    // comparison between equal types.
    EXPECT_EQ(report.number, static_cast<unsigned int>(CR_SSL_CONNECTION_ERROR));
    EXPECT_STREQ(report.text, "TLS/SSL error: SSL is required, but the server does not support it");

    // Without TLS required, an accepted login holds; one the judge never
    // accepted does not.
    start_login_judge(&login.judge, &plain);
    login.judge.outcome = login_outcome::accepted;
    // The same handle without a cipher passes now, so its refusal above came from the rule and not
    // from the handle never having connected.
    EXPECT_TRUE(login_holds(&login, &handle, &report));
    // The outcome an exchange has before it is decided, which is also what remains if the library
    // reports success without the gate having seen the login through.
    login.judge.outcome = login_outcome::running;
    EXPECT_FALSE(login_holds(&login, &handle, &report));
    // The report was filled by the first refusal with the TLS message, so this also shows that a
    // later refusal puts its own text in place of the old one.
    EXPECT_STREQ(report.text, "the login did not pass sqlcon's checks");
    // Frees what mysql_init allocated inside the handle. The handle itself is a local variable and
    // is not freed by this call.
    mysql_close(&handle);
}

} // namespace
