#include "client/dialog_questions.h"

#include <errmsg.h>

#include <cstdio>
#include <cstring>

#include "client/auth_plugin_layout.h"
#include "client/connection_waits.h"
#include "client/login_gate.h"
#include "console/line_input.h"
#include "console/output.h"
#include "platform/socket_wait.h"
#include "platform/terminal.h"

namespace {

constexpr size_t dialog_answer_size = 1024; // at most 1023 bytes an answer

// The first byte of a question: its kind in the bits above the lowest, and
// in the lowest whether it is the last.
constexpr unsigned char password_question = 2;

bool dialog_registered = false; // the dialog method is one of the library's

void refuse_dialog(MYSQL* connection, const char* reason) {
    char text[256];
    snprintf(text, sizeof text, "Plugin dialog could not be loaded: %s", reason);
    set_plugin_error(connection, CR_AUTH_PLUGIN_CANNOT_LOAD, text);
}

int ask_questions(MYSQL_PLUGIN_VIO* vio, MYSQL* connection) {
    const login_state* login = login_of(connection);
    // The login gate has judged already; this holds whatever led here.
    if (login == nullptr || login->judge.tls != login_tls::verified ||
        !login->judge.rules.terminal || !stdin_is_terminal()) {
        refuse_dialog(connection, "its questions are answered only at a terminal, over verified TLS");
        return CR_ERROR;
    }
    char answer[dialog_answer_size];
    bool first = true;
    unsigned char kind = 0;
    do {
        unsigned char* packet = nullptr;
        int length = vio->read_packet(vio, &packet);
        if (length <= 0) return CR_ERROR;
        kind = packet[0];
        // The login gate takes the server's OK; a question is never one.
        if (kind == 0 || kind == 254) return CR_ERROR;
        const char* response = answer;
        if ((kind >> 1) == password_question && first && connection->passwd != nullptr &&
            connection->passwd[0] != '\0') {
            response = connection->passwd; // the password answer, as the library does
        } else {
            // Server text: at a terminal its control bytes are shown, not obeyed.
            output_server_text(reinterpret_cast<const char*>(packet + 1),
                               static_cast<size_t>(length - 1));
            // The person's time to answer is not the server's to spend.
            const int64_t asked = monotonic_ms();
            line_read line = (kind >> 1) == password_question
                                 ? read_line_hidden("", answer, sizeof answer)
                                 : read_line_prompted("", answer, sizeof answer, false);
            extend_wait_deadline(monotonic_ms() - asked);
            if (line.unseen_failed || line.ended || line.interrupted) {
                refuse_dialog(connection, "a question was not answered");
                explicit_bzero(answer, sizeof answer);
                return CR_ERROR;
            }
            if (line.too_long || line.had_zero) {
                char reason[96];
                snprintf(reason, sizeof reason,
                         "an answer is longer than %zu bytes or holds a zero byte",
                         dialog_answer_size - 1);
                refuse_dialog(connection, reason);
                explicit_bzero(answer, sizeof answer);
                return CR_ERROR;
            }
        }
        int failed = vio->write_packet(vio, reinterpret_cast<const unsigned char*>(response),
                                       static_cast<int>(strlen(response)) + 1);
        explicit_bzero(answer, sizeof answer);
        if (failed != 0) return CR_ERROR;
        first = false;
    } while ((kind & 1) != 1);
    return CR_OK;
}

authentication_plugin dialog =
    sqlcon_plugin("dialog", "Questions from the server, answered at the terminal", ask_questions);

} // namespace

bool install_dialog_questions(MYSQL* connection) {
    return register_once(connection, &dialog, &dialog_registered);
}
