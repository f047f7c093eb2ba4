// The option files, read by sqlcon alone: the client library is never asked
// to read them. They are read exactly as the server's own tools read them
// (client/option_grammar.h), from the same places, and only when trusted
// (platform/option_walk.h); every setting is checked (client/option_table.h)
// before the prompts and handed to each connection's handle, so what is read
// is exactly what is enforced. Whatever cannot be taken as written ends the
// run, naming its file and line: an unknown name is ignored with a warning,
// but one that names a TLS setting is refused.
#pragma once

#include <mysql.h>

#include <cstddef>

#include "client/option_table.h"

// Includes nest at most this deep below a file that is read (the tools skip
// deeper ones).
constexpr int max_include_depth = 10;

// A path named by an include is at most this long (the tools skip longer ones).
constexpr size_t max_include_path = 508;

// What a reading gives: each option of a group that is read, in order, its
// key as written and its value (null when bare). `take` returns the verdict;
// on refusal it sets *reason.
struct option_sink {
    option_verdict (*take)(void* context, const char* key, const char* value, const char** reason);
    void* context;
};

// Reads the file at `path` and what it includes, as the server's tools read
// a file named with --defaults-file; `suffix` is the group suffix (or null).
// A file that does not exist gives nothing. False when the run must stop:
// `problem` then says why, naming the file (and line).
bool read_option_tree(const char* path, const char* suffix, const option_sink* sink, char* problem,
                      size_t problem_size);

// Reads one file and what it includes into the settings and the store,
// warning on standard error about unknown options.
bool read_option_file(security_settings* settings, option_store* store, const char* path,
                      char* problem, size_t problem_size);

// Starts from no settings and reads every file of the places the tools read
// (platform/option_walk.h), with the group suffix from the environment, into
// the settings and the run's own store; then settles the TLS policy. False
// as for read_option_tree.
bool read_option_files(security_settings* settings, char* problem, size_t problem_size);

// Hands what read_option_files read to a handle, right after mysql_init and
// before sqlcon's own TLS and LOAD DATA LOCAL settings. Null when all was
// taken; else what the library refused.
const char* apply_option_files(MYSQL* handle);
