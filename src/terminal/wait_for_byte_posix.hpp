#pragma once

#include <chrono>

namespace octdec {

enum class arrival { byte_ready, quiet, failed };

// Waits up to `gap` for `terminal` to have a byte to read, without making the
// descriptor non-blocking, which would change it for every process sharing
// it. An error or a hang-up on the terminal is `failed`.
arrival wait_for_byte(int terminal, std::chrono::milliseconds gap) noexcept;

} // namespace octdec
