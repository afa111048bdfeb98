#pragma once

#include <array>
#include <csignal>
#include <termios.h>

namespace octdec {

// The signals that end a process while it waits for a key. Ignored ones stay
// ignored.
inline constexpr std::array<int, 4> ending_signals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

struct saved_dispositions {
    std::array<struct sigaction, ending_signals.size()> previous{};
    std::array<bool, ending_signals.size()> replaced{};
};

// Until put_back_dispositions(), each of the ending signals first sets
// `terminal` back to `mode` and then ends the process by that same signal.
saved_dispositions restore_mode_on_signals(int terminal, const termios& mode) noexcept;

void put_back_dispositions(const saved_dispositions& saved) noexcept;

} // namespace octdec
