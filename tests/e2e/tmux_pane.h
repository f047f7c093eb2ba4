// Drives a program in a real terminal: a detached tmux server of the test's
// own with one pane running an interactive dash (job control, and a shell that
// leaves the terminal's settings alone). Keys are typed with send-keys, the
// screen is read with capture-pane, and every wait has a deadline.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

struct tmux_pane {
    std::string dir;        // the test's folder: tmux socket, HOME of the shell
    std::string socket;     // tmux -S
    std::string home;       // HOME in the pane
    std::string tty;        // the pane's terminal device
    int statuses_asked = 0; // echoes of the exit status typed so far
};

// Starts the pane (200 columns) with HOME, LANG=C.UTF-8, PS1="shell$ " and
// `env` (NAME=value) set. Fails the test when tmux cannot start.
tmux_pane start_pane(const std::vector<std::string>& env = {});
void stop_pane(tmux_pane& pane);

// send-keys with tmux key names ("Enter", "Left", "C-c", ...).
void press(const tmux_pane& pane, const std::vector<std::string>& keys);
// Types text literally.
void type_text(const tmux_pane& pane, const std::string& text);
// Sends bytes as they are (send-keys -H): keys of a terminal in another encoding.
void type_bytes(const tmux_pane& pane, const std::string& bytes);
// Gives the window a new width.
void resize_pane(const tmux_pane& pane, int columns);
// Pastes text as a terminal does, with the paste brackets when the program
// asked for them.
void paste_text(const tmux_pane& pane, const std::string& text);

// The whole screen and its scroll-back, wrapped lines joined, trailing blanks off.
std::string screen(const tmux_pane& pane);
// Waits until `text` occurs at least `count` times on the screen.
// The deadlines are generous: they hold on a loaded machine and cost nothing
// when the text comes.
bool wait_for_screen(const tmux_pane& pane, const std::string& text, int count = 1,
                     int timeout_ms = 60000);
int occurrences(const std::string& haystack, const std::string& needle);

// The pane terminal's settings; waits until the local flags in `mask` are all
// set (`set`) or all clear.
termios pane_settings(const tmux_pane& pane);
bool wait_pane_flags(const tmux_pane& pane, tcflag_t mask, bool set, int timeout_ms = 60000);

// A tmux format value of the pane ("pane_tty", "pane_current_command", ...).
std::string pane_value(const tmux_pane& pane, const std::string& name);
// Waits until the shell is the pane's foreground program again: the program
// it ran has ended or stopped.
bool wait_for_shell(const tmux_pane& pane, int timeout_ms = 60000);

// Types the command line that starts build/sqlcon and answers the host, port
// and user prompts for the server on `port`, each once it shows; waits for the
// password prompt.
bool start_client_to_password(const tmux_pane& pane, int port, const std::string& user = "root");
// The same, then an empty password; waits for the first command prompt, with
// `notice` (a line of warning, when not empty) between the banner and it.
bool start_client_in_pane(const tmux_pane& pane, int port, const std::string& user = "root",
                          const std::string& notice = "");

// Waits until the shell has the terminal back and tells the exit status of
// the program it ran; -1 when it does not. The echo is typed only then, so
// that the program cannot read it, and each echo has a tag of its own, so
// that an earlier status on the screen is never taken for this one.
int shell_exit_status(tmux_pane& pane);

// With the server behind the running statement stopped (SIGSTOP to
// `server_pid`, SIGCONT once the client has ended), presses Ctrl+C, waits
// until the client opens the connection that sends the stop (a second press
// sent sooner could merge with the first into one signal), presses it again;
// the client's exit status.
int ctrl_c_twice_with_server_stopped(tmux_pane& pane, pid_t server_pid);
