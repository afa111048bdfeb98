#include "terminal/background_stop.hpp"

#include <cerrno>

namespace octdec {

// The kernel treats tcdrain() from the background as it treats a change of
// the mode, in one system call, where glibc's tcsetattr() makes three. The
// output to drain is the prompt and the value, written already.
bool stop_while_in_background(int terminal, const termios& /*found*/) noexcept
{
    int result = 0;
    do {
        result = tcdrain(terminal);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace octdec
