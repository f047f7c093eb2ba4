// sqlcon: a small text-console client for MySQL and MariaDB servers.
#include <cerrno>
#include <clocale>
#include <cstdlib>

#include "client/command_loop.h"
#include "client/connection_waits.h"
#include "client/info_options.h"
#include "client/session.h"
#include "client/statement_stop.h"
#include "console/line_editor.h"
#include "console/line_input.h"
#include "console/output.h"
#include "console/pause.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr int rows_held_at_most_ms = 1000;

session current;      // the one session of the run
connection_view view; // what the Ctrl+C thread opens its connections with

// The password is wiped however the run ends.
void wipe_at_exit() {
    wipe_password(&current.answers);
}

} // namespace

int main(int argc, char** argv) {
    binary_standard_streams();
    // Answered before anything is opened or asked.
    info_option option = find_info_option(argc, argv);
    if (option != info_option::none) return print_info_option(option);
    // Before anything is opened: a closed standard output must not become the
    // server's socket.
    if (!open_missing_standard_fds()) return 1;
    // Before anything is asked: a secret argument leaves what others read.
    hide_secret_arguments(argc, argv);
    // Before the password is read: no core file and no debugger attaching
    // without privilege sees it.
    if (!make_undumpable()) output_warning("cannot keep the password out of core files", errno);
    // The user's character set: how wide server text shows at a terminal, how
    // lines are edited and what makes one key at a pause.
    setlocale(LC_CTYPE, "");
    output_init_stdout();
    // Whole rows held while the server's connection stays quiet go out: at a
    // terminal, where rows are written in blocks, whenever the session waits
    // for the server; elsewhere within about a second (this thread's waits
    // only: the stop thread never writes them).
    set_wait_idle(output_write_whole, stdout_is_terminal() ? 0 : rows_held_at_most_ms);
    if (!terminal_restore_at_exit() || !install_signal_guards())
        output_warning("cannot guard the terminal settings", errno);
    const bool interactive = stdin_is_terminal() && stdout_is_terminal();
    line_input_start(interactive);
    atexit(wipe_at_exit);
    switch (open_session(&current)) {
    case session_start::open:
        break;
    case session_start::refused:
        wait_key_and_exit(1);
    case session_start::not_started:
        exit_after_error(1);
    }
    view = session_view(&current);
    if (!statement_stop_start(&view)) output_warning("cannot watch for Ctrl+C", errno);
    command_loop(&current, argc, argv, interactive);
    editor_stop();
    close_session(&current);
    return output_finish(0);
}
