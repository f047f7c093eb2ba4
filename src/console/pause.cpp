#include "console/pause.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal.h"

void wait_key(const char* message) {
    fwrite(message, 1, strlen(message), stdout);
    // The message must be on the screen before the wait begins.
    fflush(stdout);
    keyboard_read_code();
}

void wait_key_and_exit(int status) {
    wait_key("\nPress any key for exit...");
    exit(status);
}
