// The room a file path takes in a buffer of the caller's.
#pragma once

#include <climits>
#include <cstddef>

// Bytes for a file path and its NUL: any path the system takes fits, so a
// path that does not fit is one the system would refuse too.
constexpr size_t file_path_size = 4096;
#ifdef PATH_MAX
static_assert(file_path_size >= PATH_MAX, "a path the system takes must fit");
#endif
