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

constexpr size_t local_infile_name_size = 4096;

// The state of one handle's file requests, owned by the handle's owner and
// handed to the handlers as the library's user data.
struct local_infile_guard {
    bool turned_on;                    // local-infile in the option files
    const char* statement;             // the statement being run, or null
    int fd;                            // the file being read, or -1
    int error_number;                  // errno of the failure, or 0
    bool refused;                      // the server asked for another file
    char name[local_infile_name_size]; // the name the server asked for
};

// Installs the handlers that read the file for the library on this handle.
// `turned_on`: the option files turn LOAD DATA LOCAL on. The handlers check it
// even where the library's own reading of the option files has turned it on:
// it reads "local-infile=0" from memory it never set.
void install_local_infile_guard(MYSQL* connection, local_infile_guard* guard, bool turned_on);

// The statement about to be sent: a file request is answered only when it
// names the same file. Null: no request is answered.
void local_infile_expect(local_infile_guard* guard, const char* statement);
