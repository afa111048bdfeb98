#pragma once

#include <csignal>

namespace octdec {

// A descriptor that poll() and select() find readable once a signal of
// `watched` has come while it is blocked, or -1 where none can be made.
// It only tells that one came: the signal itself stays pending (sigpending()
// says which), for the key wait to act on in its own flow.
// signal_watch_linux.cpp makes it with signalfd, signal_watch_kqueue.cpp
// (macOS, the BSDs) with a kqueue and EVFILT_SIGNAL.
int watch_signals(const sigset_t& watched) noexcept;

// Once the wait has woken on `watch`: what has made it readable is taken, so
// that it is readable again only for the signals that come next (or, with
// signalfd, for those still pending). Nothing is read that holds a signal.
void clear_wake(int watch) noexcept;

} // namespace octdec
