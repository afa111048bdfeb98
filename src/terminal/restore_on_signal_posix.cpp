#include "terminal/restore_on_signal_posix.hpp"

#include "terminal/single_key_mode_posix.hpp"

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace octdec {
namespace {

// The terminal whose mode is held, or -1. The handlers read it; everything
// else here is written only before they are installed, with every signal
// blocked, or by the SIGCONT handler, which no other handler interrupts.
volatile std::sig_atomic_t held_terminal = -1;
termios mode_to_give_back{};
termios single_key{};
sigset_t every_signal{};
sigset_t mask_to_give_back{};
struct sigaction stopping_action {};

// Only while the mode is still the one the wait set: before the set took, or
// once another program has changed it, there is nothing of the wait's to
// give back (and from a background process group nothing to touch). Every
// handler runs with every signal blocked, SIGTTOU too, so this cannot stop.
void give_back_if_still_set() noexcept
{
    const int terminal = held_terminal;
    if (terminal < 0) {
        return;
    }
    termios now{};
    if (!read_mode(terminal, now) || is_single_key_mode(now)) {
        set_mode(terminal, mode_to_give_back);
    }
}

// Lets the signal act as by default, here and now: ends the process (with a
// core dump where the signal makes one), or stops it until it is continued.
// kill() to itself is raise() for one thread, and glibc's raise() (through
// pthread_kill()) would add some 96 KiB to the static program's peak memory.
void act_by_default(int signal_number) noexcept
{
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    sigaction(signal_number, &by_default, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), signal_number);
}

extern "C" void give_back_and_end(int signal_number)
{
    const int saved_errno = errno;
    give_back_if_still_set();
    act_by_default(signal_number);
    errno = saved_errno;
}

// After a stop: the mode found now is the one to give back (the shell or the
// user may have changed it), and the single-key mode is set again. In the
// background the mode is left alone: the next read of the terminal stops the
// process (SIGTTIN) until it is in the foreground and continued.
void set_again() noexcept
{
    const int terminal = held_terminal;
    if (terminal >= 0 && tcgetpgrp(terminal) == getpgrp()) {
        // Still the single-key mode: stopped by SIGSTOP under a shell that
        // does not put its own mode back. That, or a mode that cannot be
        // read, leaves the modes as they were.
        termios now{};
        if (read_mode(terminal, now) && !is_single_key_mode(now)) {
            mode_to_give_back = now;
            single_key = single_key_mode(now);
        }
        set_mode(terminal, single_key);
    }
}

// Continued, SIGCONT is pending until this returns, and its handler sets the
// mode again. The kernel does not stop an orphaned process group (none of
// its processes has a parent in another group of the session to continue
// it, as under `setsid`): then the signal did nothing, and no SIGCONT
// comes, so the mode is set again here.
extern "C" void give_back_and_stop(int signal_number)
{
    const int saved_errno = errno;
    give_back_if_still_set();
    act_by_default(signal_number);
    sigaction(signal_number, &stopping_action, nullptr);
    sigset_t pending{};
    if (sigpending(&pending) != 0 || sigismember(&pending, SIGCONT) != 1) {
        set_again();
    }
    errno = saved_errno;
}

extern "C" void set_again_on_continue(int /*signal_number*/)
{
    const int saved_errno = errno;
    set_again();
    errno = saved_errno;
}

// Every handler runs with every signal blocked. No SA_RESTART (POSIX has it
// only as an extension): every call the wait makes is made again after
// EINTR. Static, so that nothing is copied or zeroed on the way (and for the
// stop handler to install itself again).
struct sigaction ending_action {};
struct sigaction continuing_action {};

void prepare(struct sigaction& action, void (*handler)(int)) noexcept
{
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
}

// An ignored signal is put back at once; every signal is blocked meanwhile.
template <std::size_t count>
void handle(const std::array<int, count>& signals, const struct sigaction& action, sigset_t& held) noexcept
{
    for (const int signal_number : signals) {
        struct sigaction previous; // NOLINT(cppcoreguidelines-pro-type-member-init): filled in by sigaction()
        if (sigaction(signal_number, &action, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            sigaction(signal_number, &previous, nullptr);
        }
        sigdelset(&held, signal_number);
    }
}

} // namespace

void hold_terminal_mode(int terminal, const termios& normal) noexcept
{
    mode_to_give_back = normal;
    single_key = single_key_mode(normal);
    held_terminal = terminal;
    sigfillset(&every_signal);
    sigprocmask(SIG_BLOCK, &every_signal, &mask_to_give_back);
    std::atomic_signal_fence(std::memory_order_seq_cst);

    sigset_t held;
    sigfillset(&held);
    prepare(ending_action, give_back_and_end);
    prepare(stopping_action, give_back_and_stop);
    prepare(continuing_action, set_again_on_continue);
    handle(ending_signals, ending_action, held);
    handle(stopping_signals, stopping_action, held);
    handle(std::array{SIGCONT}, continuing_action, held);
    // The mask found, then the held signals added to it: what was blocked
    // stays blocked. Between the two, nothing is changed yet that a signal
    // acting by default would leave behind.
    sigprocmask(SIG_SETMASK, &mask_to_give_back, nullptr);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

const termios& mode_of_wait() noexcept
{
    return single_key;
}

bool give_back_terminal_mode() noexcept
{
    sigprocmask(SIG_BLOCK, &every_signal, nullptr);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const bool given_back = set_mode(held_terminal, mode_to_give_back);
    held_terminal = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    sigprocmask(SIG_SETMASK, &mask_to_give_back, nullptr);
    return given_back;
}

} // namespace octdec
