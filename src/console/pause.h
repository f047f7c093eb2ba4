// Key-press pauses on the console keyboard; standard input is never read here.
#pragma once

// Prints the message, waits for one key press and consumes one key code. Without
// a console keyboard it prints the message and goes on at once.
void wait_key(const char* message);

// wait_key with "\nPress any key for exit...", then ends the process with the
// given status once all buffered output is written.
[[noreturn]] void wait_key_and_exit(int status);
