// Runs one statement and reports every outcome it has. The only place that
// closes the session for what a statement met.
#pragma once

#include "client/session.h"

void execute_query(session* current, const char* command);
