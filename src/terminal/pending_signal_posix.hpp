#pragma once

namespace octdec {

// A descriptor that poll() and select() find readable while `signal_number`
// is pending, blocked, without taking it: the signal stays pending, and the
// kernel acts on it once it is unblocked. Never read from it (a read would
// take the signal). -1 where the system has no such descriptor
// (pending_signal_linux.cpp has one, pending_signal_posix.cpp is for the
// others) or where it cannot be made.
int watch_pending_signal(int signal_number) noexcept;

} // namespace octdec
