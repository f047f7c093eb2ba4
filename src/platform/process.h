// The process's standard descriptors and the signals that end it.
#pragma once

// Opens /dev/null on each of fds 0, 1 and 2 that is closed, so that no file or
// socket opened later can become standard input or output. Call before
// anything else is opened. False when one could not be opened.
bool open_missing_standard_fds();

// For every signal whose default action ends the process, a handler that
// restores the terminal and then ends the process by that same signal. A
// signal that the parent set to be ignored stays ignored. False when a
// handler could not be installed.
bool install_signal_guards();
