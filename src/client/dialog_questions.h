// The dialog authentication method (PAM and the like ask their questions
// through it), answered by the person at the terminal: its questions are
// server text, shown with control bytes made visible; its answers are typed,
// never taken from a piped script, a password question's unseen. The login
// gate lets it run only over verified TLS and with a terminal.
//
// The library loads its own dialog plugin from a file when a server asks for
// the method; one registered under the same name first is used instead.
#pragma once

#include <mysql.h>

// Registers the method with the library, on the first call; later calls only
// read. False when the library refused it.
bool install_dialog_questions(MYSQL* connection);
