// LOAD DATA LOCAL INFILE, when the option files turn it on: the server names
// the file it wants, and a hostile server may name any file. Only the file
// that the statement being run names itself is sent.
#pragma once

#include <mysql.h>

#include <cstddef>

// The file name of a LOAD DATA [LOW_PRIORITY | CONCURRENT] LOCAL INFILE
// statement (keywords in any case, white space and /* */ comments between
// them), its quotes and escapes resolved. False when the statement is not one,
// or the name does not fit `size` - 1 bytes.
bool local_infile_name(const char* statement, char* name, size_t size);

// Whether the file a server asks for may be sent: LOAD DATA LOCAL is turned
// on, and the statement being run (null: none) names that very file.
bool local_infile_may_send(bool turned_on, const char* statement, const char* requested);

// Whether the option files turn LOAD DATA LOCAL on; set once at start-up.
// The handlers check it even where the library's own reading of the option
// files has turned it on: it reads "local-infile=0" from memory it never set.
void allow_local_infile(bool turned_on);

// Installs the handlers that read the file for the library on this handle.
void install_local_infile_guard(MYSQL* connection);

// The statement about to be sent: a file request is answered only when it
// names the same file. Null: no request is answered.
void local_infile_expect(const char* statement);
