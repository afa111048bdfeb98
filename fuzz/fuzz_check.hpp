#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run the way a sanitizer report does, so that
// libFuzzer keeps the input that broke it.
inline void fuzz_check(bool holds, const char* property)
{
    if (!holds) {
        (void)std::fprintf(stderr, "property failed: %s\n", property);
        std::abort();
    }
}
