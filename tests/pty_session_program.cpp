// What one test program runs: compiled for each CMake target that runs the
// program on a pseudo-terminal, with that target's settings, so that the
// rest of the harness is compiled once for all of them.
#include "pty_session.hpp"

#if !defined(OCTDEC_DEFAULT_PROGRAM) || !defined(OCTDEC_PRELOAD) || !defined(OCTDEC_PRELOAD_VARIABLE) ||               \
    !defined(OCTDEC_PRELOAD_SETTING)
#error "OCTDEC_DEFAULT_PROGRAM must name the program under test, OCTDEC_PRELOAD a library to preload or nothing, \
OCTDEC_PRELOAD_VARIABLE the variable that preloads it, OCTDEC_PRELOAD_SETTING one more variable's setting or nothing"
#endif

namespace pty_test {

const tested_program program_under_test{OCTDEC_DEFAULT_PROGRAM, OCTDEC_PRELOAD, OCTDEC_PRELOAD_VARIABLE,
                                        OCTDEC_PRELOAD_SETTING};

} // namespace pty_test
