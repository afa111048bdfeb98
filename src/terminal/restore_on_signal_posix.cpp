#include "terminal/restore_on_signal_posix.hpp"

#include <atomic>

namespace octdec {
namespace {

// Read by the handler only; written before any handler is installed.
volatile std::sig_atomic_t terminal_to_restore = -1;
termios mode_to_restore{};

extern "C" void restore_mode_and_end(int signal_number)
{
    const int terminal = terminal_to_restore;
    if (terminal >= 0) {
        tcsetattr(terminal, TCSANOW, &mode_to_restore);
    }
    // End by the same signal: it is blocked while this handler runs, so it is
    // delivered, now with the default action, as soon as the handler returns.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    (void)raise(signal_number);
}

} // namespace

saved_dispositions restore_mode_on_signals(int terminal, const termios& mode) noexcept
{
    mode_to_restore = mode;
    terminal_to_restore = terminal;
    std::atomic_signal_fence(std::memory_order_seq_cst);

    struct sigaction handler {};
    handler.sa_handler = restore_mode_and_end;
    sigemptyset(&handler.sa_mask);
    for (const int signal_number : ending_signals) {
        sigaddset(&handler.sa_mask, signal_number);
    }

    saved_dispositions saved;
    for (std::size_t index = 0; index < ending_signals.size(); ++index) {
        const int signal_number = ending_signals[index];
        struct sigaction& previous = saved.previous[index];
        if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
            continue;
        }
        saved.replaced[index] = sigaction(signal_number, &handler, nullptr) == 0;
    }
    return saved;
}

void put_back_dispositions(const saved_dispositions& saved) noexcept
{
    for (std::size_t index = 0; index < ending_signals.size(); ++index) {
        if (saved.replaced[index]) {
            sigaction(ending_signals[index], &saved.previous[index], nullptr);
        }
    }
    terminal_to_restore = -1;
}

} // namespace octdec
