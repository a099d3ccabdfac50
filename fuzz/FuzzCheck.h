#pragma once

#include <cstdio>
#include <cstdlib>

// A property the parser must keep, whatever its input: when it does not, the
// run stops there as on a crash, and libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                     \
    do {                                                                                                          \
        if (!(condition)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                   \
            std::abort();                                                                                         \
        }                                                                                                         \
    } while (false)
