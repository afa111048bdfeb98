#include "terminal/signal_watch.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <sys/event.h>
#include <sys/types.h>
#include <unistd.h>

namespace octdec {
namespace {

// Every signal number a sigset_t can hold: 32 on macOS, 128 on FreeBSD.
constexpr int highest_signal = static_cast<int>(sizeof(sigset_t) * CHAR_BIT);

// EVFILT_SIGNAL tells only of signals sent once it is there: one that came
// after the wait blocked it but before the filter was added is pending with
// no event. A timer then wakes the wait in a millisecond, and the wait finds
// the signal pending, as signalfd would have told at once.
void wake_for_signals_already_pending(int queue, const sigset_t& watched) noexcept
{
    sigset_t pending{};
    if (sigpending(&pending) != 0) {
        return;
    }
    bool any = false;
    for (int signal_number = 1; signal_number <= highest_signal; ++signal_number) {
        any = any || (sigismember(&watched, signal_number) == 1 && sigismember(&pending, signal_number) == 1);
    }
    if (any) {
        struct kevent soon {};
        constexpr std::intptr_t one_millisecond = 1;
        EV_SET(&soon, 0, EVFILT_TIMER, EV_ADD | EV_ONESHOT, 0, one_millisecond, nullptr);
        kevent(queue, &soon, 1, nullptr, 0, nullptr);
    }
}

} // namespace

// EVFILT_SIGNAL records each signal sent to the process, blocked or not,
// before the kernel looks at its mask or its action (doc/terminal-mode.md):
// the blocked signal stays pending, the event only tells that it came.
int watch_signals(const sigset_t& watched) noexcept
{
    std::array<struct kevent, highest_signal> changes{};
    std::size_t count = 0;
    for (int signal_number = 1; signal_number <= highest_signal; ++signal_number) {
        if (sigismember(&watched, signal_number) == 1) {
            EV_SET(&changes[count], signal_number, EVFILT_SIGNAL, EV_ADD, 0, 0, nullptr);
            ++count;
        }
    }
    const int queue = kqueue();
    if (queue < 0) {
        return -1;
    }
    int result = 0;
    do {
        result = kevent(queue, changes.data(), static_cast<int>(count), nullptr, 0, nullptr);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        close(queue);
        return -1;
    }
    wake_for_signals_already_pending(queue, watched);
    return queue;
}

// The events are taken; the signals they tell of stay pending until the
// wait lets them act.
void clear_wake(int watch) noexcept
{
    std::array<struct kevent, highest_signal> events{};
    const timespec at_once{};
    int taken = 0;
    do {
        taken = kevent(watch, nullptr, 0, events.data(), static_cast<int>(events.size()), &at_once);
    } while (taken == static_cast<int>(events.size()) || (taken < 0 && errno == EINTR));
}

} // namespace octdec
