#include "terminal/pending_signal_posix.hpp"

#include <cerrno>

namespace octdec {

// POSIX itself has no descriptor for a pending signal, so on these systems
// the stop goes through its handler (kqueue's EVFILT_SIGNAL on the BSDs and
// macOS could stand in for signalfd; not done yet).
int watch_pending_signal(int /*signal_number*/) noexcept
{
    errno = ENOSYS;
    return -1;
}

} // namespace octdec
