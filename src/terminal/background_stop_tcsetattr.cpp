#include "terminal/background_stop.hpp"

#include "terminal/single_key_mode_posix.hpp"

namespace octdec {

// Setting the mode found, as it is, changes nothing, and from the
// background stops the program there as any set does.
bool stop_while_in_background(int terminal, const termios& found) noexcept
{
    return set_mode(terminal, found);
}

} // namespace octdec
