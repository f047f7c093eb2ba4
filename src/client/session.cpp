#include "client/session.h"

#include <cstdlib>
#include <cstring>

#include "console/text.h"
#include "console/output.h"
#include "platform/terminal.h"

namespace {

// MYSQL_PWD, once the library has read it while connecting (or no
// connection is tried): it leaves the environment, and its bytes the
// process's memory, so that no process started later inherits it.
void forget_environment_password() {
    if (char* value = getenv("MYSQL_PWD")) explicit_bzero(value, strlen(value));
    unsetenv("MYSQL_PWD");
}

session_start connect_session(session* current) {
    // An option file that cannot be used stops the run before a password is asked for.
    char problem[1024];
    if (!read_option_files(&current->settings, problem, sizeof problem)) {
        output_message(problem);
        return session_start::not_started;
    }
    if (!read_startup_answers(&current->answers)) return session_start::not_started;
    // Nothing is sent once standard output has failed.
    if (output_failed()) return session_start::not_started;
    MYSQL* handle = &current->handle;
    if (const char* failed = configure_connection(handle, &current->settings, &current->infile)) {
        output_message(failed);
        return session_start::not_started;
    }
    const connection_view view = session_view(current);
    error_report failure;
    if (!connect_with_answers(handle, &view, stdin_is_terminal(), &current->login, &failure)) {
        print_error_report(&failure);
        return session_start::refused;
    }
    current->open = true;
    // The password the library logged in with, from the answer, an option
    // file or MYSQL_PWD: the connection that stops a statement uses the same.
    const char* used = handle->passwd;
    if (current->answers.password[0] == '\0' && used != nullptr)
        copy_bounded(current->answers.password, sizeof current->answers.password, used);
    print_capabilities(handle->server_capabilities);
    output_text("\nUse 'help' for more info\n");
    output_text("Use 'convert' for enabling conversion of data\n");
    return session_start::open;
}

} // namespace

session_start open_session(session* current) {
    current->open = false;
    const session_start outcome = connect_session(current);
    if (outcome != session_start::open) wipe_password(&current->answers);
    forget_environment_password();
    return outcome;
}

connection_view session_view(const session* current) {
    return connection_view{&current->answers, &current->settings};
}

void close_session(session* current) {
    if (!current->open) return;
    current->open = false;
    close_wiping_password(&current->handle);
}
