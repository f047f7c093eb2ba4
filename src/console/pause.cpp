#include "console/pause.h"

#include <cstdlib>

#include "console/output.h"
#include "platform/terminal.h"

bool wait_key(const char* message) {
    output_text(message);
    // The message must be on the screen before the wait begins; once output
    // has failed there is nobody to wait for.
    if (!output_flush()) return true;
    return keyboard_read_code() != key_interrupted;
}

void wait_key_and_exit(int status) {
    wait_key("\nPress any key for exit...");
    if (stdout_is_terminal()) output_char('\n');
    exit(output_finish(status));
}
