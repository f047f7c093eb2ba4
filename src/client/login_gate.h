// The login of every connection of the run, judged packet by packet
// (client/login_exchange.h) from the greeting to the OK.
//
// Every byte the server sends while a connection logs in passes the watch on
// the wire first (the library's read callback), before the library parses
// it: the watch judges the greeting. A server that announces plugin
// authentication then meets the gate: sqlcon's own first method, named as the
// default one. The library calls it before it has sent anything, and the gate
// holds the rest of the exchange: it writes the login packet itself (over
// TLS where it is used, with an empty answer), reads every packet the server
// sends, judges each before anything acts on it, and runs the method the
// server names (the library's plugin, or sqlcon's own) through an I/O that
// judges every packet both ways. It returns only with an OK it accepted, or
// with its refusal and no request for another method left behind, so the
// library never runs a method of its own choosing.
//
// A server without plugin authentication is answered by the library's own
// native method at once. The watch judges its greeting (4.1 or later, TLS
// where required) and its one reply; a refusal shuts the socket down in both
// directions before the library acts on the packet, so nothing more leaves.
#pragma once

#include <mysql.h>
#ifdef _WIN32
#include <windows.h> // the plugin header's HANDLE
#endif
#include <mysql/plugin_auth.h>

#include "client/error_report.h"
#include "client/login_exchange.h"

// The name under which the gate is registered and named as the default method.
extern const char login_gate_name[];

// One connection's login. Owned by whoever owns the connection; the
// library's callbacks reach it only while the owner's thread connects.
struct login_state {
    login_judge judge;
    wire_reader wire;   // the server's bytes, cut into packets, while the watch judges them
    MYSQL* handle;      // the handle being connected
    bool watching;      // the watch judges what arrives (until the gate or a reply decides)
    size_t last_length; // the length of the last packet the gate read
};

// Registers the gate and the watch (once), names the gate as the first
// method, and leaves a restriction list that no method passes until the
// watch has judged the greeting. False when the library refused.
bool install_login_gate(MYSQL* handle);

// From now until end_login, this thread's connecting of `handle` is judged
// with `login`, under `rules` and what the handle itself holds (TLS material
// requires TLS; a server key named by server-public-key is pinned).
void begin_login(login_state* login, MYSQL* handle, const login_rules* rules);
void end_login();

// The login this thread is connecting `handle` with; null when none.
login_state* login_of(MYSQL* handle);

// After a failed connect: the login's own report, where sqlcon stopped it.
bool login_report(const login_state* login, error_report* report);

// After mysql_real_connect succeeded, whatever the library reported: the
// login was accepted here, and TLS is up where it was required. False with
// the report when the connection must not be used.
bool login_holds(const login_state* login, MYSQL* handle, error_report* report);

// ---- The exchange, over any I/O (the library's, or a test's) ----

struct login_io {
    // The server's next packet, whole and as it came; false when none came
    // (an error packet or a lost connection: the I/O's owner has the report).
    bool (*read)(login_io* io, const unsigned char** packet, size_t* length);
    // Sends one answer (the first one is the login packet); 0 when it went.
    int (*write)(login_io* io, const unsigned char* packet, int length);
    // After the first answer went: the TLS it went over. False when the
    // exchange cannot go on, with the login refused.
    bool (*first_answer_sent)(login_io* io, login_tls* tls);
    // Runs the client side of `method` with `vio`; what the method returned.
    int (*run_method)(login_io* io, login_method method, MYSQL_PLUGIN_VIO* vio);
    // The connection's facts, for a method that asks.
    void (*info)(login_io* io, MYSQL_PLUGIN_VIO_INFO* info);
};

// Holds the login from the gate's first answer (its greeting judged) to the
// end: every packet the server sends is judged before anything acts on it,
// a method runs only when the server names one that may, through an I/O that
// judges both ways, and nothing is written once the login is refused.
// CR_OK_HANDSHAKE_COMPLETE when the OK was accepted (its length in
// login->last_length); else CR_ERROR or the method's own failure.
int hold_login(login_io* io, login_state* login);
