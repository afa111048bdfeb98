#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run the way a sanitizer report does, so that
// libFuzzer keeps the input that broke it.
#define FUZZ_CHECK(condition)                                                                                  \
    do {                                                                                                       \
        if (!(condition)) {                                                                                    \
            (void)std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);        \
            std::abort();                                                                                      \
        }                                                                                                      \
    } while (false)
