// Ctrl+C while a statement runs: the server is asked to stop it. A thread of
// its own waits for the press (platform/process.h) and sends KILL QUERY on a
// short-lived second connection; the signal handler only records the press.
#pragma once

// Starts the waiting thread. False when it could not be started (then a press
// is only seen by the main thread, between rows and at pauses).
bool statement_stop_start();

// The statement of the connection with this id runs from now on.
void statement_running(unsigned long connection_id);

// The statement has ended. When a stop was asked for, waits until its
// connection is closed. A stop that cannot be asked for (the second
// connection is refused, say by max_user_connections) is reported at once,
// while the statement still runs.
void statement_ended();
