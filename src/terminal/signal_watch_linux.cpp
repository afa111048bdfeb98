#include "terminal/signal_watch.hpp"

#include <sys/signalfd.h>

namespace octdec {

// Readable while a signal of its mask is pending. It is never read: a read
// would take the signal, and the kernel's own action on it (a stop above
// all) would be lost.
int watch_signals(const sigset_t& watched) noexcept
{
    return signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Readable again at once if a signal is still pending: the wait has let
// every one it wakes for act, or dropped it.
void clear_wake(int /*watch*/) noexcept {}

} // namespace octdec
