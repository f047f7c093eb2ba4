// The few POSIX names the portable code uses that MinGW-w64's C library
// lacks, given their Windows meaning. The Windows build includes this header
// ahead of every source file (CMakeLists.txt), so the portable code keeps one
// spelling.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

// Zeroes a secret; stores through a volatile pointer are not optimised away.
inline void explicit_bzero(void* bytes, size_t length) {
    volatile unsigned char* at = static_cast<volatile unsigned char*>(bytes);
    while (length-- > 0)
        *at++ = 0;
}

// One byte without taking the stream's lock for each.
#define getc_unlocked _getc_nolock

// A file opened by the client is not inherited, and is read as it is: no
// line-end rewriting.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif

// Removes a variable from the environment: "NAME=" with nothing after it.
inline int unsetenv(const char* name) {
    char assignment[256];
    const size_t length = strlen(name);
    if (length + 2 > sizeof assignment) return -1;
    memcpy(assignment, name, length);
    assignment[length] = '=';
    assignment[length + 1] = '\0';
    return _putenv(assignment);
}
