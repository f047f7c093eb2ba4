// Runs one statement and reports every outcome it has.
#pragma once

#include <mysql.h>

void execute_query(MYSQL* connection, const char* command);
