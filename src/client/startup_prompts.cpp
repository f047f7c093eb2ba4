#include "client/startup_prompts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/line_input.h"
#include "console/output.h"
#include "console/text.h"

namespace {

// False, after one message, when the answer is refused. The answers may be
// edited at a terminal but never enter the history. Ctrl+D on an empty answer
// at a terminal ends the run there, with status 0 as the end of a script does.
bool read_answer(const char* prompt, const char* what, char* answer, bool hidden) {
    line_read line = hidden ? read_line_hidden(prompt, answer, answer_size)
                            : read_line_prompted(prompt, answer, answer_size, false);
    if (line.ended && line_input_interactive()) {
        // The shell's prompt then starts on a line of its own.
        if (!hidden) output_char('\n');
        exit(output_finish(0));
    }
    if (line.unseen_failed) {
        output_message("cannot switch off echo for the password; it is not read");
        return false;
    }
    if (line.too_long) {
        // A cut answer could name another account or server.
        char text[128];
        snprintf(text, sizeof text, "the %s is longer than %zu bytes; nothing is sent", what,
                 answer_size - 1);
        output_message(text);
        return false;
    }
    return true;
}

} // namespace

const char* host_answer_problem(const char* host) {
    if (strchr(host, ';') != nullptr || strchr(host, '=') != nullptr)
        return "holds ';' or '=', which the client library would read as a connection string";
    if (strstr(host, "://") != nullptr)
        return "holds '://', which the client library would read as a connection plugin's name";
    return nullptr;
}

bool read_startup_answers(startup_answers* answers) {
    if (!read_answer("Connect to: ", "host name", answers->host, false)) return false;
    if (const char* problem = host_answer_problem(answers->host)) {
        char text[160];
        snprintf(text, sizeof text, "the host name %s; nothing is sent", problem);
        output_message(text);
        return false;
    }
    if (!read_answer("Server port: ", "port", answers->port_text, false)) return false;
    answers->port = scan_port(answers->port_text);
    if (!port_in_range(answers->port)) {
        output_message("the port is not a number from 0 to 65535; nothing is sent");
        return false;
    }
    if (!read_answer("User: ", "user name", answers->user, false)) return false;
    return read_answer("Password: ", "password", answers->password, true);
}

bool port_in_range(int port) {
    return port >= 0 && port <= 65535;
}

void wipe_password(startup_answers* answers) {
    explicit_bzero(answers->password, sizeof answers->password);
}
