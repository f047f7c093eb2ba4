// The login gate: the decisions taken between the server's greeting and the
// first byte of the login, for every connection of the run.
//
// The gate is sqlcon's own first authentication method, named as the default
// one. The library calls it once the greeting is parsed (the server's
// capability flags are known) and before it has sent anything; the library
// itself does TLS and writes the login packet only when a method first writes.
// So the gate refuses there, or sends an empty first answer, which makes the
// server name the account's method, and checks that method's name before the
// library runs it. A server that does not announce plugin authentication never
// calls the gate: the library then meets a restriction list that names only
// the gate, and refuses before sending.
#pragma once

#include <mysql.h>

#include "client/error_report.h"

// The name under which the gate is registered and named as the default method.
extern const char login_gate_name[];

// What may happen to the method a server asks for.
enum class method_verdict {
    run,           // the library's own plugin for it runs
    run_fast_only, // caching_sha2_password: its fast path only (no TLS, no pinned key)
    refused,       // it would reveal the password
    no_terminal,   // dialog: its questions are answered only at a terminal
    not_listed,    // not among the option files' restricted-auth
};

struct gate_rules {
    bool tls;                         // the connection is encrypted
    bool cleartext_allowed;           // enable-cleartext-plugin
    bool pinned_key;                  // server-public-key-path names the server's key
    bool terminal;                    // a terminal answers questions
    const char* restricted = nullptr; // the option files' restricted-auth: a list, or empty
};

// Whether the method named `name` may run under these rules. Without TLS only
// methods that never reveal the password run; with a restricted list, only
// those on it.
method_verdict judge_method(const char* name, const gate_rules* rules);

// The state of one handle's login, reached by the gate through the library's
// user data of the handle. Filled in by the caller before connecting.
struct login_gate {
    bool tls_required;      // the settings ask for TLS
    bool cleartext_allowed; // enable-cleartext-plugin
    bool terminal;          // a terminal answers dialog questions
    const char* restricted; // the option files' restricted-auth, or empty
    // Set by the gate:
    bool pinned_key;             // the library holds the server's public key
    bool ran;                    // the gate decided this login
    bool tls;                    // the login goes over TLS
    unsigned int refusal_number; // the error of a stopped login, or 0
    char refusal[256];           // why the login was stopped, or empty
};

// Registers the gate (once) and names it on the handle as the first method,
// with a restriction list that only the gate passes. False when the library
// refused.
bool install_login_gate(MYSQL* handle);

// The state of the handle's login while it connects; null when none.
const login_gate* login_gate_of(MYSQL* handle);

// Hands the handle's gate its state; call before connecting.
bool attach_login_gate(MYSQL* handle, login_gate* gate);

// After a failed connect whose library error is `number`: the gate's own
// report, where the gate stopped the login. False when it did not.
bool login_gate_report(const login_gate* gate, unsigned int number, error_report* report);
