#pragma once

#include <chrono>

namespace octdec {

enum class readiness { readable, hung_up, timed_out, interrupted, failed };

inline constexpr std::chrono::milliseconds wait_forever{-1};

// Waits up to `timeout` (wait_forever: as long as it takes) for `descriptor`
// to have something for a read: bytes, or a hang-up (`hung_up` where the
// system tells it apart). It does not make the descriptor non-blocking,
// which would change it for every process sharing it, and it watches a
// terminal on systems whose poll() cannot (macOS). `interrupted`: a signal
// cut the wait short.
readiness wait_readable(int descriptor, std::chrono::milliseconds timeout) noexcept;

} // namespace octdec
