#include "client/login_gate.h"

#include <errmsg.h>

#include <cstdint>
#include <cstring>

#include "client/auth_plugin_layout.h"
#include "client/connection_waits.h"
#include "console/text.h"
#include "platform/socket_wait.h"

const char login_gate_name[] = "sqlcon_gate";

// The library's callback for every read and write of its connections, in
// plain text (after TLS). Exported by the library, not declared in the
// headers it installs (its own is include/ma_pvio.h).
extern "C" int ma_pvio_register_callback(my_bool register_callback,
                                         void (*callback)(int mode, MYSQL* connection,
                                                          const unsigned char* buffer,
                                                          size_t length));

namespace {

// A restriction list that no method name but the empty one passes (the
// library matches it as a substring); the gate never leaves a request for a
// method behind, empty name or not.
constexpr const char nothing_runs[] = "";

// What mysql_net_read_packet returns when it could not read a packet.
constexpr unsigned long read_failed = static_cast<unsigned int>(-1);

// The first byte of a request for another method.
constexpr unsigned char switch_byte = 0xFE;
constexpr unsigned char error_byte = 0xFF;

// The callback's mode for a read.
constexpr int wire_read = 0;

bool gate_registered = false;
bool watch_registered = false;

// The login this thread connects, if any.
thread_local login_state* current = nullptr;

void set_restriction(MYSQL* connection, const char* allowed) {
    mysql_optionsv(connection, MARIADB_OPT_RESTRICTED_AUTH, const_cast<char*>(allowed));
}

bool string_option_set(MYSQL* connection, mysql_option option) {
    const char* value = nullptr;
    return mysql_get_optionv(connection, option, &value) == 0 && value != nullptr &&
           value[0] != '\0';
}

bool switch_option_set(MYSQL* connection, mysql_option option) {
    my_bool value = 0;
    return mysql_get_optionv(connection, option, &value) == 0 && value != 0;
}

// TLS material that makes the library itself ask for TLS, from wherever it
// came: such a connection must be encrypted.
bool library_holds_tls_material(MYSQL* connection) {
    const mysql_option material[] = {
        MYSQL_OPT_SSL_KEY,     MYSQL_OPT_SSL_CERT,   MYSQL_OPT_SSL_CA,
        MYSQL_OPT_SSL_CAPATH,  MYSQL_OPT_SSL_CIPHER, MYSQL_OPT_SSL_CRL,
        MYSQL_OPT_SSL_CRLPATH, MARIADB_OPT_SSL_FP,   MARIADB_OPT_SSL_FP_LIST,
    };
    for (mysql_option option : material)
        if (string_option_set(connection, option)) return true;
    return switch_option_set(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT);
}

bool library_uses_tls(MYSQL* connection) {
    return switch_option_set(connection, MYSQL_OPT_SSL_ENFORCE) ||
           library_holds_tls_material(connection);
}

// The TLS the connection has now: verified when the library checked the
// certificate's chain and host name (ssl-verify-server-cert, against the CA
// given or the system's) or its fingerprint, all during the handshake.
login_tls tls_of(MYSQL* connection) {
    if (mysql_get_ssl_cipher(connection) == nullptr) return login_tls::none;
    const bool verified = switch_option_set(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT) ||
                          string_option_set(connection, MARIADB_OPT_SSL_FP) ||
                          string_option_set(connection, MARIADB_OPT_SSL_FP_LIST);
    return verified ? login_tls::verified : login_tls::unverified;
}

// ---- The watch on the wire ----

// Nothing more leaves: every later read and write of the library fails, and
// its list of methods lets none run.
void stop_wire(login_state* login, MYSQL* connection) {
    login->watching = false;
    set_restriction(connection, nothing_runs);
    shut_down_socket(static_cast<uint64_t>(mysql_get_socket(connection)));
}

void judge_wire_greeting(login_state* login, MYSQL* connection) {
    const wire_reader* wire = &login->wire;
    login_judge* judge = &login->judge;
    // An error instead of a greeting: the library reports it, and sends nothing.
    if (wire->length > 0 && wire->head[0] == error_byte) {
        login->watching = false;
        return;
    }
    unsigned long capabilities = 0;
    if (wire->length > sizeof wire->head ||
        !greeting_capabilities(wire->head, wire->length, &capabilities)) {
        refuse_login(judge, CR_MALFORMED_PACKET, "the server's greeting cannot be read");
        stop_wire(login, connection);
        return;
    }
    if (!judge_greeting(judge, capabilities)) {
        stop_wire(login, connection);
        return;
    }
    if ((capabilities & CLIENT_PLUGIN_AUTH) != 0) {
        // The gate takes the exchange from here.
        set_restriction(connection, login_gate_name);
        login->watching = false;
        return;
    }
    set_restriction(connection, login_method_name(login_method::mysql_native_password));
}

// The one reply of a server without plugin authentication to the library's
// login packet.
void judge_wire_reply(login_state* login, MYSQL* connection) {
    const wire_reader* wire = &login->wire;
    login->watching = false;
    if (!judge_tls(&login->judge, tls_of(connection))) {
        stop_wire(login, connection);
        return;
    }
    const size_t seen = wire->length < wire->head_used ? wire->length : wire->head_used;
    if (judge_server_packet(&login->judge, wire->head, seen).verdict == server_verdict::refused)
        stop_wire(login, connection);
}

void watch_wire(int mode, MYSQL* connection, const unsigned char* bytes, size_t length) {
    login_state* login = current;
    if (login == nullptr || login->handle != connection) return;
    // The whole login within the connect timeout, also where the library's
    // reads block without waiting through sqlcon's (Windows): once it has
    // passed, nothing more is read or sent.
    if (wait_deadline_reached()) {
        login->watching = false;
        shut_down_socket(static_cast<uint64_t>(mysql_get_socket(connection)));
        return;
    }
    if (!login->watching || mode != wire_read) return;
    // A failed read hands over its -1 as the length.
    if (length == 0 || length > PTRDIFF_MAX) return;
    size_t used = 0;
    while (login->watching && used < length) {
        bool complete = false;
        used += read_wire(&login->wire, bytes + used, length - used, &complete);
        if (!complete) continue;
        if (login->judge.turn == login_turn::greeting)
            judge_wire_greeting(login, connection);
        else
            judge_wire_reply(login, connection);
    }
}

// ---- The methods, through an I/O that judges every packet ----

// Reads the server's next packet and judges it. A packet that could not be
// read (an error packet, a lost connection) ends the login with the I/O's
// report.
server_packet_verdict read_judged(login_io* io, login_state* login) {
    const unsigned char* packet = nullptr;
    size_t length = 0;
    if (!io->read(io, &packet, &length)) {
        const unsigned char error[] = {error_byte};
        return judge_server_packet(&login->judge, error, sizeof error);
    }
    login->last_length = length;
    return judge_server_packet(&login->judge, packet, length);
}

struct judging_vio {
    // What the method is given, in the layout of the library's own I/O:
    // its native and pre-4.1 methods read whether this is a change of user
    // from it. First, so that it casts back.
    library_login_vio library;
    login_io* io;
    login_state* login;
    unsigned char* first; // the data of the server's request for the method, handed out once
    int first_length;
};

int judged_read(MYSQL_PLUGIN_VIO* vio, unsigned char** buffer) {
    judging_vio* judged = reinterpret_cast<judging_vio*>(vio);
    if (judged->first != nullptr) {
        *buffer = judged->first;
        judged->first = nullptr;
        return judged->first_length;
    }
    server_packet_verdict verdict = read_judged(judged->io, judged->login);
    // An OK, an error or a refusal: the method ends here, and the gate decides.
    if (verdict.verdict != server_verdict::method_data) return -1;
    *buffer = const_cast<unsigned char*>(verdict.data);
    return static_cast<int>(verdict.length);
}

int judged_write(MYSQL_PLUGIN_VIO* vio, const unsigned char* packet, int length) {
    judging_vio* judged = reinterpret_cast<judging_vio*>(vio);
    if (length < 0 ||
        !judge_client_packet(&judged->login->judge, packet, static_cast<size_t>(length)))
        return 1;
    return judged->io->write(judged->io, packet, length);
}

void judged_info(MYSQL_PLUGIN_VIO* vio, MYSQL_PLUGIN_VIO_INFO* info) {
    judging_vio* judged = reinterpret_cast<judging_vio*>(vio);
    judged->io->info(judged->io, info);
}

// ---- The gate over the library's I/O ----

int run_gate(MYSQL_PLUGIN_VIO* vio, MYSQL* connection);

authentication_plugin gate_plugin = sqlcon_plugin(
    login_gate_name, "Holds the login: every packet judged from the greeting to the OK", run_gate);

struct library_io {
    login_io io; // first, so that it casts back
    MYSQL_PLUGIN_VIO* vio;
    MYSQL* connection;
    login_state* login;
    library_login_vio* library; // known once the first answer went
};

bool library_read(login_io* io, const unsigned char** packet, size_t* length) {
    library_io* own = reinterpret_cast<library_io*>(io);
    const unsigned long read = mysql_net_read_packet(own->connection);
    if (read == read_failed) return false;
    *packet = own->connection->net.read_pos;
    *length = read;
    return true;
}

int library_write(login_io* io, const unsigned char* packet, int length) {
    library_io* own = reinterpret_cast<library_io*>(io);
    return own->vio->write_packet(own->vio, packet, length);
}

// The library's own I/O of this login, where it stands where the gate
// expects it: after the gate's one answer.
bool library_first_answer_sent(login_io* io, login_tls* tls) {
    library_io* own = reinterpret_cast<library_io*>(io);
    auto* library = reinterpret_cast<library_login_vio*>(own->vio);
    if (library->mysql != own->connection || library->plugin != &gate_plugin ||
        library->packets_written != 1 || library->mysql_change_user != 0) {
        refuse_login(&own->login->judge, CR_UNKNOWN_ERROR,
                     "the client library's login is not the one sqlcon knows; nothing more is "
                     "sent");
        return false;
    }
    own->library = library;
    *tls = tls_of(own->connection);
    return true;
}

int library_run_method(login_io* io, login_method method, MYSQL_PLUGIN_VIO* vio) {
    library_io* own = reinterpret_cast<library_io*>(io);
    auto* plugin = reinterpret_cast<authentication_plugin*>(mysql_client_find_plugin(
        own->connection, login_method_name(method), authentication_plugin_type));
    if (plugin == nullptr) return CR_ERROR; // the library's report stays
    return plugin->authenticate_user(vio, own->connection);
}

void library_info(login_io* io, MYSQL_PLUGIN_VIO_INFO* info) {
    library_io* own = reinterpret_cast<library_io*>(io);
    own->vio->info(own->vio, info);
}

bool local_connection(MYSQL_PLUGIN_VIO* vio) {
    MYSQL_PLUGIN_VIO_INFO info{};
    vio->info(vio, &info);
    return info.protocol != MYSQL_PLUGIN_VIO_INFO::MYSQL_VIO_TCP;
}

int gate_exchange(MYSQL_PLUGIN_VIO* vio, MYSQL* connection, login_state* login) {
    login_judge* judge = &login->judge;
    // The watch judged the greeting as it arrived; it must have read it as
    // the library did.
    if (judge->outcome != login_outcome::running) return CR_ERROR;
    if (judge->turn != login_turn::client ||
        judge->capabilities != connection->server_capabilities) {
        refuse_login(judge, CR_SERVER_HANDSHAKE_ERR,
                     "the server's greeting was not judged as the client library read it");
        return CR_ERROR;
    }
    // TLS when the server offers it and the settings do not turn it off.
    const bool tls =
        (connection->server_capabilities & CLIENT_SSL) != 0 && library_uses_tls(connection);
    // Without TLS the library must not take the connection for secure: its
    // methods send the password in clear on a secure one.
    const my_bool off = 0;
    if (!tls && mysql_optionsv(connection, MYSQL_OPT_SSL_ENFORCE, &off) != 0) {
        refuse_login(judge, CR_UNKNOWN_ERROR, "the client library refused TLS off");
        return CR_ERROR;
    }
    judge->rules.library_sends_clear = tls || local_connection(vio);
    library_io io{
        {library_read, library_write, library_first_answer_sent, library_run_method, library_info},
        vio,
        connection,
        login,
        nullptr};
    const int result = hold_login(&io.io, login);
    // The OK the library parses, with the length recorded for it.
    if (result == CR_OK_HANDSHAKE_COMPLETE)
        io.library->last_read_packet_len = static_cast<int>(login->last_length);
    return result;
}

int run_gate(MYSQL_PLUGIN_VIO* vio, MYSQL* connection) {
    login_state* login = login_of(connection);
    if (login == nullptr) {
        set_plugin_error(connection, CR_UNKNOWN_ERROR, "the login gate has no state");
        return CR_ERROR;
    }
    // After the gate the library runs no method, whatever it reads.
    set_restriction(connection, nothing_runs);
    const int result = gate_exchange(vio, connection, login);
    if (result == CR_OK_HANDSHAKE_COMPLETE) return result;
    if (login->judge.outcome == login_outcome::refused)
        set_plugin_error(connection, login->judge.refusal_number, login->judge.refusal);
    // The library follows a request for another method even after an
    // error: none may be left where it looks.
    if (connection->net.buff != nullptr && connection->net.read_pos[0] == switch_byte)
        connection->net.read_pos[0] = 0;
    return result;
}

} // namespace

int hold_login(login_io* io, login_state* login) {
    login_judge* judge = &login->judge;
    // The first answer: the login packet (after the TLS handshake where TLS
    // is used), written by the gate whatever the greeting named. It is
    // empty, so the server names the account's method next.
    if (!judge_client_packet(judge, nullptr, 0)) return CR_ERROR;
    if (io->write(io, nullptr, 0) != 0) return CR_ERROR; // the I/O's report
    login_tls tls = login_tls::none;
    if (!io->first_answer_sent(io, &tls) || !judge_tls(judge, tls)) return CR_ERROR;
    for (;;) {
        server_packet_verdict verdict = read_judged(io, login);
        if (verdict.verdict == server_verdict::switched) {
            judging_vio judged{};
            judged.library.vio = {judged_read, judged_write, judged_info};
            judged.library.mysql = login->handle;
            judged.io = io;
            judged.login = login;
            judged.first = const_cast<unsigned char*>(verdict.data);
            judged.first_length = static_cast<int>(verdict.length);
            const int result = io->run_method(io, judge->method, &judged.library.vio);
            if (judge->outcome == login_outcome::running) {
                // The method failed on its own: its report stands.
                if (result >= CR_ERROR) return result;
                continue; // its part is done: the OK or an error comes next
            }
        } else if (verdict.verdict == server_verdict::method_data) {
            refuse_login(judge, CR_SERVER_HANDSHAKE_ERR,
                         "the server sent more after the method had ended");
        }
        return judge->outcome == login_outcome::accepted ? CR_OK_HANDSHAKE_COMPLETE : CR_ERROR;
    }
}

void set_plugin_error(MYSQL* connection, unsigned int number, const char* text) {
    connection->net.last_errno = number;
    copy_bounded(connection->net.last_error, sizeof connection->net.last_error, text);
    copy_bounded(connection->net.sqlstate, sizeof connection->net.sqlstate, "HY000");
}

bool install_login_gate(MYSQL* handle) {
    if (!watch_registered) watch_registered = ma_pvio_register_callback(1, watch_wire) == 0;
    return watch_registered && register_once(handle, &gate_plugin, &gate_registered) &&
           mysql_optionsv(handle, MYSQL_DEFAULT_AUTH, login_gate_name) == 0 &&
           mysql_optionsv(handle, MARIADB_OPT_RESTRICTED_AUTH, nothing_runs) == 0;
}

void begin_login(login_state* login, MYSQL* handle, const login_rules* rules) {
    login_rules held = *rules;
    held.tls_required = held.tls_required || library_holds_tls_material(handle);
    held.pinned_key = string_option_set(handle, MYSQL_SERVER_PUBLIC_KEY);
    start_login_judge(&login->judge, &held);
    login->wire = wire_reader{};
    login->handle = handle;
    login->watching = true;
    login->last_length = 0;
    current = login;
}

void end_login() {
    current = nullptr;
}

login_state* login_of(MYSQL* handle) {
    return current != nullptr && current->handle == handle ? current : nullptr;
}

bool login_report(const login_state* login, error_report* report) {
    if (login->judge.outcome != login_outcome::refused) return false;
    set_error_report(report, login->judge.refusal_number, login->judge.refusal);
    return true;
}

bool login_holds(const login_state* login, MYSQL* handle, error_report* report) {
    if (login->judge.outcome != login_outcome::accepted) {
        if (!login_report(login, report))
            set_error_report(report, CR_AUTH_PLUGIN_CANNOT_LOAD,
                             "the login did not pass sqlcon's checks");
        return false;
    }
    // A second layer: whatever the library and the judge believed, a
    // connection that needed TLS and has no cipher is not used.
    if (login->judge.rules.tls_required && mysql_get_ssl_cipher(handle) == nullptr) {
        set_error_report(report, CR_SSL_CONNECTION_ERROR, tls_required_text);
        return false;
    }
    return true;
}
