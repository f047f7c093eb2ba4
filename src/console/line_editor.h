// Line editing at an interactive terminal, through libedit: cursor keys,
// Home/End, the Emacs keys, Ctrl+R and Up/Down through the history, the
// user's ~/.editrc (the vi keymaps too), bracketed paste, and the history file
// (console/history.h). Its keys come from the terminal's one reader
// (console/terminal_input.h), in the locale's encoding.
#pragma once

#include <cstddef>

#include "console/line_input.h"

// Sets up the editor on standard input and output. False (reading stays
// plain) when libedit could not be set up.
bool editor_start();
bool editor_active();

// Loads the history file (SQLCON_HISTFILE, SQLCON_HISTSIZE) into the session.
void editor_history_open();

// Shows `prompt` and reads one edited line into `buffer` (size >= 1), with the
// limits of read_line. A line that may enter the history does so when
// `history` is true. A Ctrl+C press gives `interrupted`; end of input (Ctrl+D
// on an empty line) gives `ended`.
line_read editor_read(const char* prompt, char* buffer, size_t size, bool history);

// Puts the terminal back and saves nothing more.
void editor_stop();
