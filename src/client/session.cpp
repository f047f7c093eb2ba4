#include "client/session.h"

#include <cstdlib>
#include <cstring>

#include "console/text.h"
#include "console/output.h"
#include "console/pause.h"
#include "platform/terminal.h"

namespace {

// MYSQL_PWD has been read by the library: it leaves the environment, and its
// bytes the process's memory, so that no process started later inherits it.
void forget_environment_password() {
    if (char* value = getenv("MYSQL_PWD")) explicit_bzero(value, strlen(value));
    unsetenv("MYSQL_PWD");
}

} // namespace

bool open_session(session* current) {
    current->open = false;
    // An option file that cannot be used stops the run before a password is asked for.
    char problem[1024];
    if (!read_option_files(&current->settings, problem, sizeof problem)) {
        output_message(problem);
        return false;
    }
    if (!read_startup_answers(&current->answers)) {
        wipe_password(&current->answers);
        return false;
    }
    // Nothing is sent once standard output has failed.
    if (output_failed()) {
        wipe_password(&current->answers);
        return false;
    }
    MYSQL* handle = &current->handle;
    if (const char* failed = configure_connection(handle, &current->settings, &current->infile)) {
        output_message(failed);
        wipe_password(&current->answers);
        return false;
    }
    const connection_view view = session_view(current);
    error_report failure;
    if (!connect_with_answers(handle, &view, stdin_is_terminal(), &failure)) {
        wipe_password(&current->answers);
        forget_environment_password();
        print_error_report(&failure);
        wait_key_and_exit(1);
    }
    current->open = true;
    // The password the library logged in with, from the answer, an option
    // file or MYSQL_PWD: the connection that stops a statement uses the same.
    const char* used = handle->passwd;
    if (current->answers.password[0] == '\0' && used != nullptr)
        copy_bounded(current->answers.password, sizeof current->answers.password, used);
    forget_environment_password();
    print_capabilities(handle->server_capabilities);
    output_text("\nUse 'help' for more info\n");
    output_text("Use 'convert' for enabling conversion of data\n");
    return true;
}

connection_view session_view(const session* current) {
    return connection_view{&current->answers, &current->settings};
}

void close_session(session* current) {
    if (!current->open) return;
    current->open = false;
    close_wiping_password(&current->handle);
}
