// Everything the end-to-end tests use, by job: sqlcon as a child process on
// pipes and a pty, the servers (the shared one named by SQLCON_TEST_PORT, a
// test's own, the fake), SQL on direct connections, the general log, the
// models of what sqlcon prints, the fixtures, and small file and time helpers.
#pragma once

#include "child_process.h"
#include "expected_output.h"
#include "files_and_time.h"
#include "general_log.h"
#include "test_fixtures.h"
#include "test_servers.h"
#include "test_sql.h"
