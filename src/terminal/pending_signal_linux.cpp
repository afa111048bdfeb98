/*
 * Makes a descriptor that polls readable while one given signal is pending.
 */
#include "terminal/pending_signal_posix.hpp"

#include <csignal>
#include <sys/signalfd.h>

namespace octdec {

int watch_pending_signal(int signal_number) noexcept
{
    sigset_t watched{};
    if (sigemptyset(&watched) != 0 || sigaddset(&watched, signal_number) != 0) {
        return -1;
    }
    // The signal must be blocked, or its ordinary disposition takes it first.
    return signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
}

} // namespace octdec
