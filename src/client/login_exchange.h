// The login as a state machine over every packet from the greeting to the
// OK: which packet the server may send at each step, which answer the client
// may give, and which method may run over which TLS. Pure: the login gate
// (servers with plugin authentication) and the watch on the wire (servers
// without it) feed it packets in order and act on its verdicts.
#pragma once

#include <cstddef>

// How the connection is encrypted once the first answer has gone.
enum class login_tls : unsigned char {
    none,       // plain text
    unverified, // TLS whose certificate nobody checked: whoever ends it reads it
    verified,   // the certificate checked against a CA with the host name, or its fingerprint
};

// The methods whose exchange sqlcon knows; every other name is refused.
enum class login_method : unsigned char {
    gate, // sqlcon's own empty first answer, before the server names a method
    mysql_native_password,
    client_ed25519,
    caching_sha2_password,
    sha256_password,
    mysql_clear_password,
    mysql_old_password,
    dialog,
};

// The name the library knows the method by.
const char* login_method_name(login_method method);

// What the settings allow, fixed before the first answer.
struct login_rules {
    bool tls_required;      // a TLS setting asks for TLS
    bool cleartext_allowed; // enable-cleartext-plugin
    bool pinned_key;        // server-public-key(-path) names the server's RSA key
    bool terminal;          // a terminal answers dialog questions
    // The library's caching_sha2_password sends the password in clear here
    // rather than to the pinned key: TLS is asked for, or the connection is
    // a local socket or pipe.
    bool library_sends_clear;
    const char* restricted; // restricted-auth: the methods that may run; null or empty for any
};

// What may happen to a method the server asks for.
enum class method_verdict : unsigned char {
    run,
    unknown,     // not a method whose exchange sqlcon knows, or no name at all
    own_name,    // sqlcon's own first answer, which no server may ask for
    not_listed,  // not among restricted-auth
    cleartext,   // mysql_clear_password without enable-cleartext-plugin
    reveals,     // it reveals the password: only over verified TLS (or to a pinned key)
    no_terminal, // dialog, where no terminal answers its questions
};

// Whether the method named `name` may run with these rules over this TLS;
// `method` is set when sqlcon knows the name.
method_verdict judge_method(const char* name, const login_rules* rules, login_tls tls,
                            login_method* method);

enum class login_outcome : unsigned char {
    running,
    accepted, // the server's OK came where one may come
    failed,   // the server sent an error: its own report stands
    refused,  // sqlcon stopped the login: `refusal` says why
};

// Whose packet comes next.
enum class login_turn : unsigned char {
    greeting, // the server's first packet
    client,   // the method (or the gate) answers
    server,   // the server answers the last answer
    finished, // the method has done its side: only an OK or an error may come
    over,     // accepted, failed or refused
};

struct login_judge {
    login_rules rules;
    login_tls tls;
    unsigned long capabilities; // the greeting's, as the library reads them
    login_turn turn;
    login_method method;
    bool switched;            // the server named a method (at most once)
    bool full_authentication; // caching_sha2_password asked for the password itself
    unsigned char answers;    // the method's answers so far
    login_outcome outcome;
    unsigned int refusal_number; // the error of a refused login
    char refusal[512];           // why it was refused
};

// A new login under these rules; the greeting comes first.
void start_login_judge(login_judge* judge, const login_rules* rules);

// The greeting's capabilities (as the library takes them from the packet).
// With plugin authentication the gate's first answer is next; without it the
// library answers with the 4.1 native scramble in its login packet, which is
// allowed only for servers of 4.1 or later and where restricted-auth allows
// it. TLS required and not offered is refused. False when refused.
bool judge_greeting(login_judge* judge, unsigned long capabilities);

// The TLS the login goes over, known once the first answer has gone (or, for
// a server without plugin authentication, when its reply comes). False when
// TLS was required and there is none.
bool judge_tls(login_judge* judge, login_tls tls);

// An answer the client is about to send. False when it may not go: the login
// is refused, and nothing of it must be sent.
bool judge_client_packet(login_judge* judge, const unsigned char* packet, size_t length);

enum class server_verdict : unsigned char {
    method_data, // for the running method: `data` and `length`, the leading escape dropped
    switched,    // the server named the method that runs now; `data` is its data
    accepted,    // the OK: the login is done
    failed,      // an error packet
    refused,     // not allowed at this step: the login ends with the judge's refusal
};

struct server_packet_verdict {
    server_verdict verdict;
    const unsigned char* data;
    size_t length;
};

// A whole packet from the server (after the greeting), as it arrived.
server_packet_verdict judge_server_packet(login_judge* judge, const unsigned char* packet,
                                          size_t length);

// Ends the login with a refusal of sqlcon's own (one that no packet decided).
void refuse_login(login_judge* judge, unsigned int number, const char* text);

// ---- The greeting ----

// The capability flags the library takes from a greeting's `length` bytes:
// the high half only when the packet holds it, and CLIENT_SECURE_CONNECTION
// only with the second part of the scramble. False when the packet is too
// short or its version text has no end.
bool greeting_capabilities(const unsigned char* packet, size_t length, unsigned long* capabilities);

// ---- Packets from a byte stream ----

// Cuts what the server sends into packets, keeping the first bytes of each:
// enough for every judgement of the login.
constexpr size_t wire_head_size = 512;

struct wire_reader {
    unsigned char header[4];
    size_t header_used;
    size_t length;    // the current packet's length from its header
    size_t remaining; // its bytes still to come
    unsigned char head[wire_head_size];
    size_t head_used;
};

// Takes bytes; when a packet is complete with them, returns the number of
// bytes used so far (the packet's head is in `reader`, its length in
// reader->length), else `size`. Call again with the rest.
size_t read_wire(wire_reader* reader, const unsigned char* bytes, size_t size, bool* complete);
