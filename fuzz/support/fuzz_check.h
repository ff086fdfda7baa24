#pragma once

#include <cstdio>
#include <cstdlib>

// A property every input must keep. Breaking one aborts, so that libFuzzer
// keeps the input as a crash, with the property named in the output.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)
