#include "console/pause.h"

#include <cstdlib>

#include "console/output.h"
#include "console/terminal_input.h"
#include "platform/terminal.h"

bool wait_key(const char* message) {
    for (;;) {
        output_text(message);
        // The message must be on the screen before the wait begins; once output
        // has failed there is nobody to wait for.
        if (!output_flush()) return true;
        int code = input_pause_key();
        // After a stop the shell's lines stand below the message: it is shown again.
        if (code == key_resumed) continue;
        return code != key_interrupted;
    }
}

void wait_key_and_exit(int status) {
    wait_key("\nPress any key for exit...");
    if (stdout_is_terminal()) output_char('\n');
    exit(output_finish(status));
}

void exit_after_error(int status) {
    if (terminal_closes_at_exit()) wait_key_and_exit(status);
    exit(output_finish(status));
}
