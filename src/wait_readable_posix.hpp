#pragma once

#include <chrono>

namespace octdec {

enum class readiness { readable, hung_up, timed_out, interrupted, woken, failed };

inline constexpr std::chrono::milliseconds wait_forever{-1};

// Waits up to `timeout` (wait_forever: as long as it takes) for `descriptor`
// to have something for a read: bytes, or a hang-up (`hung_up` where the
// system tells it apart). It does not make the descriptor non-blocking,
// which would change it for every process sharing it, and it watches a
// terminal on systems whose poll() cannot (macOS). `interrupted`: a signal
// cut the wait short. `woken`: `wake_on` (unless -1) became readable first,
// or with it; nothing is read from it.
readiness wait_readable(int descriptor, std::chrono::milliseconds timeout, int wake_on = -1) noexcept;

} // namespace octdec
