// The options sqlcon takes from the option files: every name the client
// library's own reader knows, MySQL's TLS spellings, and sqlcon's own, each
// with the kind of value it takes. An option is checked against the table,
// recorded for sqlcon's own decisions (TLS, clear text, LOAD DATA LOCAL, the
// login, time limits) and, when the library takes it, put in the store.
#pragma once

#include "client/option_store.h"

enum class option_flag : unsigned char { unset, off, on };

// MySQL's ssl-mode, weakest first.
enum class tls_mode : unsigned char {
    unset,
    disabled,        // no TLS
    preferred,       // TLS when the server offers it (the default)
    required,        // TLS or no connection
    verify_ca,       // and the certificate's chain checked against ssl-ca or ssl-capath
    verify_identity, // and the host name checked too
};

// What the option files ask of the connection's security, for the decisions
// sqlcon makes itself (TLS required, clear text, LOAD DATA LOCAL, the login).
struct security_settings {
    option_flag ssl;  // "ssl", "ssl-enforce" or "tls-enforce" ("skip-ssl" is off)
    bool tls_options; // any other TLS setting: a CA, a key, a cipher, a fingerprint...
    option_flag verify_server_cert; // "ssl-verify-server-cert" or "tls-verify-peer"
    option_flag cleartext_plugin;   // "enable-cleartext-plugin"
    option_flag local_infile;       // "local-infile", or "disable-local-infile" for off
    bool server_public_key;         // "server-public-key(-path)": a pinned RSA key of the server
    char restricted_auth[256] = {}; // "restricted-auth": the methods that may run, or empty for any
    tls_mode ssl_mode = tls_mode::unset; // "ssl-mode": the last one read
    bool ca_given = false;               // "ssl-ca" or "ssl-capath", under any of their names
    unsigned int read_timeout = 0;       // "read-timeout": seconds, 0 for none
    unsigned int write_timeout = 0;      // "write-timeout": seconds, 0 for none
};

// TLS must be used: any TLS setting asks for it, except "ssl=0".
bool tls_required(const security_settings* settings);

// TLS is asked for whenever the server offers it: always, unless "ssl=0".
bool tls_wanted(const security_settings* settings);

// Once every file is read, ssl-mode joins the other TLS settings, the
// stronger winning: DISABLED turns TLS off only when nothing else asks for
// it, PREFERRED asks for it even after "ssl=0", REQUIRED requires it,
// VERIFY_CA needs ssl-ca or ssl-capath, VERIFY_IDENTITY checks the host name
// too whatever ssl-verify-server-cert says. Null when the settings stand;
// else why the run must stop.
const char* settle_tls_policy(security_settings* settings);

enum class option_verdict {
    taken,   // checked and recorded
    ignored, // "loose-" and a name no one knows: ignored without a word, as the tools do
    unknown, // not a name sqlcon or the library knows: ignored with a warning
    refused, // it cannot be taken as written: `reason` says why
};

// Checks one option of a group that is read (its key as written, its value
// or null when bare) and records it in the settings and, when the library
// takes it, in the store (which may be null for a check alone). Prefixes
// as the tools read them: "loose-", and "skip-", "disable-" or "enable-"
// before a switch; "_" is "-". On refusal `reason` points at a fixed text.
option_verdict apply_option(security_settings* settings, option_store* store, const char* key,
                            const char* value, const char** reason);

// Whether a refusal may show the option's value: not for a text, which may
// be a password or a connection string holding one.
bool option_value_may_be_shown(const char* key);
