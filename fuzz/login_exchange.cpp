// The login's state machine under any sequence of packets: whatever the
// server sends and the client would answer, an ended login stays ended, at
// most one method runs, a method runs only where the rules let it, the
// password itself goes only where it may, and an OK is taken only where TLS
// holds as required and the method has answered.
#include <cstdint>
#include <cstring>
#include <string>

#include <mysql.h>

#include "client/login_exchange.h"
#include "fuzz_check.h"

namespace {

// A switch request picks its name here by the length byte modulo ten, so 17 gives index 7,
// "sqlcon_gate", which check_method_allowed never accepts. The empty entry makes a request that
// names no method.
const char* const names[] = {
    "mysql_native_password",
    "client_ed25519",
    "caching_sha2_password",
    "sha256_password",
    "mysql_clear_password",
    "mysql_old_password",
    "dialog",
    "sqlcon_gate",
    "auth_gssapi_client",
    "",
};

// Reading past the end gives zero bytes and shorter strings instead of failing, so any input, even
// an empty one, yields a full set of rules and a greeting. The position never passes size.
struct reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    std::string take(size_t count) {
        const size_t available = at < size ? size - at : 0;
        const size_t length = count < available ? count : available;
        std::string out(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return out;
    }
};

const unsigned char* bytes(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// Where the method the judge lets run may run at all.
void check_method_allowed(const login_judge& judge) {
    const login_rules& rules = judge.rules;
    const bool verified = judge.tls == login_tls::verified;
    switch (judge.method) {
    case login_method::gate:
        FUZZ_CHECK(false); // never a server's choice
        break;
    case login_method::sha256_password:
        // A pinned key counts only without TLS; any other state short of verified fails here even
        // when the key is pinned.
        FUZZ_CHECK(verified || (judge.tls == login_tls::none && rules.pinned_key));
        break;
    case login_method::mysql_old_password:
        FUZZ_CHECK(verified);
        break;
    case login_method::dialog:
        FUZZ_CHECK(verified && rules.terminal);
        break;
    case login_method::mysql_clear_password:
        FUZZ_CHECK(rules.cleartext_allowed);
        break;
    case login_method::mysql_native_password:
    case login_method::client_ed25519:
    case login_method::caching_sha2_password:
        break;
    }
    // A null or empty list restricts nothing. Otherwise the method's name must occur somewhere in
    // the list, found as a plain substring.
    if (rules.restricted != nullptr && rules.restricted[0] != '\0')
        FUZZ_CHECK(strstr(rules.restricted, login_method_name(judge.method)) != nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in{data, size};
    const uint8_t flags = in.next();
    login_rules rules{};
    rules.tls_required = (flags & 1) != 0;
    rules.cleartext_allowed = (flags & 2) != 0;
    rules.pinned_key = (flags & 4) != 0;
    rules.terminal = (flags & 8) != 0;
    rules.library_sends_clear = (flags & 16) != 0;
    rules.restricted = (flags & 32) != 0 ? "client_ed25519,caching_sha2_password" : nullptr;
    const login_tls tls = static_cast<login_tls>(in.next() % 3);
    const uint8_t greeting = in.next();
    unsigned long capabilities = 0;
    if (greeting & 1) capabilities |= CLIENT_PLUGIN_AUTH;
    if (greeting & 2) capabilities |= CLIENT_SSL;
    if (greeting & 4) capabilities |= CLIENT_PROTOCOL_41;
    if (greeting & 8) capabilities |= CLIENT_SECURE_CONNECTION;

    login_judge judge;
    start_login_judge(&judge, &rules);
    const bool greeted = judge_greeting(&judge, capabilities);
    if (greeted && (capabilities & CLIENT_PLUGIN_AUTH) != 0)
        FUZZ_CHECK(judge_client_packet(&judge, nullptr, 0)); // the gate's first answer
    if (greeted) judge_tls(&judge, tls);
    // With TLS required, a judge still running here must have TLS and a server that offered it.
    // Flags 1 with greeting 1, for example, must already have left the running state.
    if (rules.tls_required && judge.outcome == login_outcome::running)
        FUZZ_CHECK(tls != login_tls::none && (capabilities & CLIENT_SSL) != 0);

    // The greeting itself may already have set switched. Counting it here means a later switch
    // verdict brings the count to 2 and fails the limit of one at the end of the loop.
    int switches = judge.switched ? 1 : 0;
    while (in.at < in.size) {
        // Taken before the packet, so the packet that ends the login is not held to the rule for
        // ended logins; only those after it are.
        const login_outcome before = judge.outcome;
        const uint8_t tag = in.next();
        const size_t length = in.next();
        std::string packet;
        bool from_server = true;
        // The low three bits of the tag choose the packet. For a switch request the upper five
        // give the length of the method data: tag 82 is case 2 with up to 10 bytes.
        switch (tag % 8) {
        case 0:
            packet = in.take(length);
            break;
        case 1:
            packet = in.take(length);
            from_server = false;
            break;
        case 2:
            packet = "\xfe" + std::string(names[length % (sizeof names / sizeof names[0])]) +
                     std::string(1, '\0') + in.take(tag >> 3);
            break;
        case 3:
            // The length is given because the text begins with a zero byte; without it the string
            // would be empty.
            packet = std::string("\0\0\0\2\0\0\0", 7);
            break;
        case 4:
            packet = "\x01\x03";
            break;
        case 5:
            packet = "\x01\x04";
            break;
        case 6:
            packet = "\xff\x15\x04#28000denied";
            break;
        default:
            packet = std::string(1, static_cast<char>(1 + (length & 1))); // a key request
            from_server = false;
            break;
        }
        if (from_server) {
            server_packet_verdict verdict =
                judge_server_packet(&judge, bytes(packet), packet.size());
            if (verdict.verdict == server_verdict::switched) {
                ++switches;
                check_method_allowed(judge);
            }
            // The data must be the tail of the packet itself, not a copy: it starts inside the
            // buffer and ends exactly where the packet ends. It is therefore valid only as long as
            // packet is.
            if (verdict.verdict == server_verdict::method_data ||
                verdict.verdict == server_verdict::switched) {
                FUZZ_CHECK(verdict.data >= bytes(packet));
                FUZZ_CHECK(verdict.data + verdict.length == bytes(packet) + packet.size());
            }
            if (verdict.verdict == server_verdict::accepted) {
                FUZZ_CHECK(!rules.tls_required || judge.tls != login_tls::none);
                FUZZ_CHECK(judge.method == login_method::gate || judge.answers > 0);
            }
        } else {
            // Read before the call, so the check below uses the state in which the packet was
            // judged, even if the call changes the flag.
            const bool full = judge.full_authentication;
            const bool went = judge_client_packet(&judge, bytes(packet), packet.size());
            // The password itself in caching_sha2_password's full part goes
            // only over verified TLS or to the pinned key.
            if (went && full)
                FUZZ_CHECK(judge.tls == login_tls::verified ||
                           (judge.tls == login_tls::none && rules.pinned_key &&
                            !rules.library_sends_clear));
            // check_method_allowed looks only at the moment of a switch; this applies the rule
            // again to each client packet let through.
            if (went && judge.method == login_method::mysql_clear_password)
                FUZZ_CHECK(rules.cleartext_allowed);
        }
        // A login that ended stays ended: nothing more is taken or sent.
        if (before != login_outcome::running) {
            FUZZ_CHECK(judge.outcome == before);
            FUZZ_CHECK(!judge_client_packet(&judge, bytes("x"), 1));
        }
        FUZZ_CHECK(switches <= 1);
        FUZZ_CHECK(strlen(judge.refusal) < sizeof judge.refusal);
    }
    return 0;
}
