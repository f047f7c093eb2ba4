// What every fuzz target uses to report a broken invariant: libFuzzer takes the
// abort as a crash and keeps the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzz_fail(const char* condition, const char* file, int line) {
    fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
    abort();
}

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? static_cast<void>(0) : fuzz_fail(#condition, __FILE__, __LINE__))

// Whether a byte is white space for the client: 9 to 13 and 32, nothing else.
inline bool fuzz_is_white(unsigned char byte) {
    return byte == 32 || (byte >= 9 && byte <= 13);
}
