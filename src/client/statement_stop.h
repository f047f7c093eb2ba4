// Ctrl+C while a statement runs: the server is asked to stop it. A thread of
// its own waits for the press (platform/process.h) and sends KILL QUERY on a
// short-lived second connection; the signal handler only records the press.
#pragma once

#include <cstdint>

#include "client/connection_setup.h"

// Starts the waiting thread, which opens its connections with `view` (kept,
// only read). False when it could not be started (then a press is only seen
// by the main thread, between rows and at pauses).
bool statement_stop_start(const connection_view* view);

// The statement of the connection with this id, on this socket, runs from
// now on.
void statement_running(unsigned long connection_id, uint64_t socket);

// Null while the statement's connection is as it was; else the text of the
// lost connection's report: the stopping thread shut the connection down,
// because the server could not be reached (or refused) to stop the statement,
// or because the statement had not ended a few seconds after the server was
// told to stop it (what still came of its output was dropped).
const char* statement_cut_reason();

// The statement has ended. When a stop was asked for, waits until its
// connection is closed. A stop that cannot be asked for (the second
// connection is refused, say by max_user_connections, or the server does not
// answer within a few seconds) is reported at once, and the statement's
// connection is shut down: Ctrl+C always gives control back within seconds.
void statement_ended();
