#include "terminal/restore_on_signal_posix.hpp"

#include "terminal/pending_signal_posix.hpp"
#include "terminal/single_key_mode_posix.hpp"
#include "terminal/wait_key.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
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
sigset_t mask_of_wait{};
// Readable while a SIGTSTP is pending, where the wait watches for it rather
// than handling it; -1 otherwise.
int stop_watch = -1;

void stop_watching() noexcept
{
    if (stop_watch >= 0) {
        close(stop_watch);
        stop_watch = -1;
    }
}
// Set where a stop's handler could not be put back: the next stop would then
// keep the single-key mode, so the wait goes on in the normal mode instead.
volatile std::sig_atomic_t mode_given_up = 0;
// Set where the last continue found the process in the background.
volatile std::sig_atomic_t continued_in_the_background = 0;
// The program's own process, checked to be one: kill() to 0 or -1 would
// reach a whole process group, or every process there is.
pid_t own_process = 0;

// Every handler runs with every signal blocked. No SA_RESTART (POSIX has it
// only as an extension): every call the wait makes is made again after
// EINTR. Static, so that nothing is copied or zeroed on the way.
struct sigaction ending_action {};
struct sigaction stopping_action {};
struct sigaction continuing_action {};
struct sigaction by_default {};

// Whether `now` is the wait's own single-key mode, not merely one like it
// (an editor's, say). The line settings and speeds are left out: a driver
// may report them otherwise than they were set.
bool is_mode_of_wait(const termios& now) noexcept
{
    if (now.c_iflag != single_key.c_iflag || now.c_oflag != single_key.c_oflag || now.c_lflag != single_key.c_lflag) {
        return false;
    }
    for (std::size_t index = 0; index < NCCS; ++index) {
        if (now.c_cc[index] != single_key.c_cc[index]) {
            return false;
        }
    }
    return true;
}

// Only while the mode is still the one the wait set: before the set took, or
// once another program has set one of its own (from the foreground, while
// this one waits in the background), there is nothing of the wait's to give
// back. Every handler runs with every signal blocked, SIGTTOU too, so this
// cannot stop.
void give_back_if_still_set() noexcept
{
    const int terminal = held_terminal;
    if (terminal < 0) {
        return;
    }
    termios now{};
    if (!read_mode(terminal, now) || is_mode_of_wait(now)) {
        set_mode(terminal, mode_to_give_back);
    }
}

bool unblock(int signal_number) noexcept
{
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    return sigprocmask(SIG_UNBLOCK, &only, nullptr) == 0;
}

bool continue_pending() noexcept
{
    sigset_t pending{};
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// Lets the signal act as by default, here and now: it ends the process (with
// a core dump where the signal makes one) before kill() returns. A fault in
// the program itself comes here too, and ends it the same way. kill() to
// itself is raise() for one thread, and glibc's raise() (through
// pthread_kill()) would add some 96 KiB to the static program's peak
// memory. Where the signal cannot be let act, the program ends all the same,
// with the code of no key.
extern "C" void give_back_and_end(int signal_number)
{
    give_back_if_still_set();
    if (sigaction(signal_number, &by_default, nullptr) == 0 && unblock(signal_number)) {
        kill(own_process, signal_number);
    }
    _exit(no_key);
}

bool in_foreground(int terminal) noexcept
{
    pid_t group = -1;
    do {
        group = tcgetpgrp(terminal);
    } while (group < 0 && errno == EINTR);
    return group >= 0 && group == getpgrp();
}

// After a stop: the mode found now is the one to give back (the shell or the
// user may have changed it), and the single-key mode is set again. In the
// background the mode is left alone, whatever the foreground has made of it:
// the next read of the terminal stops the process (SIGTTIN) until it is in
// the foreground and continued.
void set_again() noexcept
{
    const int terminal = held_terminal;
    if (terminal < 0 || mode_given_up != 0) {
        return;
    }
    const bool foreground = in_foreground(terminal);
    continued_in_the_background = foreground ? 0 : 1;
    if (foreground) {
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

// The stop is sent first, while it is blocked, and the mode given back then:
// a SIGCONT that comes from here on drops the pending stop, as the kernel
// does with any stop signal that a SIGCONT follows, and the process goes on
// waiting instead of stopping with no one left to continue it. Sending a stop
// drops a pending SIGCONT in turn, so one already here (it came after the
// stop this handler is for) means the stop is over before it began.
//
// Continued, SIGCONT is pending until this returns, and its handler sets the
// mode again. The kernel does not stop an orphaned process group (none of
// its processes has a parent in another group of the session to continue
// it, as under `setsid`): then the signal did nothing, and no SIGCONT
// comes, so the mode is set again here. So it is where the stop could not be
// sent.
extern "C" void give_back_and_stop(int signal_number)
{
    const int saved_errno = errno;
    if (!continue_pending()) {
        const bool sent = kill(own_process, signal_number) == 0;
        give_back_if_still_set();
        if (sent && sigaction(signal_number, &by_default, nullptr) == 0) {
            // A stop that cannot be unblocked, or acted on by default, comes
            // back to this handler once it returns.
            unblock(signal_number);
        }
        if (sigaction(signal_number, &stopping_action, nullptr) != 0) {
            mode_given_up = 1;
        }
        if (!continue_pending()) {
            set_again();
        }
    }
    errno = saved_errno;
}

extern "C" void set_again_on_continue(int /*signal_number*/)
{
    const int saved_errno = errno;
    set_again();
    errno = saved_errno;
}

void prepare(struct sigaction& action, void (*handler)(int)) noexcept
{
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
}

// A signal found ignored is put back at once; every signal is blocked
// meanwhile, so it cannot come in between.
bool handle(int signal_number, const struct sigaction& action) noexcept
{
    struct sigaction previous; // NOLINT(cppcoreguidelines-pro-type-member-init): filled in by sigaction()
    if (sigaction(signal_number, &action, &previous) != 0) {
        return false;
    }
    return previous.sa_handler != SIG_IGN || sigaction(signal_number, &previous, nullptr) == 0;
}

// SIGTSTP left to the kernel: its default action, blocked through the wait,
// which wakes on it (let_pending_stop_act). Not where it was ignored at the
// start (it stays ignored) or blocked (it stays blocked, and its descriptor
// would be readable all along), nor where no descriptor can be had: then it
// has its handler, as SIGTTIN and SIGTTOU have.
bool handle_stop(int signal_number) noexcept
{
    if (signal_number != SIGTSTP || sigismember(&mask_to_give_back, SIGTSTP) == 1) {
        return handle(signal_number, stopping_action);
    }
    stop_watch = watch_pending_signal(SIGTSTP);
    if (stop_watch < 0) {
        return handle(signal_number, stopping_action);
    }
    struct sigaction previous; // NOLINT(cppcoreguidelines-pro-type-member-init): filled in by sigaction()
    if (sigaction(SIGTSTP, &by_default, &previous) != 0) {
        return false;
    }
    if (previous.sa_handler == SIG_IGN) {
        close(stop_watch);
        stop_watch = -1;
        return sigaction(SIGTSTP, &previous, nullptr) == 0;
    }
    return true;
}

bool handle_every_signal() noexcept
{
    const auto ending = [](int signal_number) { return handle(signal_number, ending_action); };
    if (!std::all_of(ending_signals.begin(), ending_signals.end(), ending)) {
        return false;
    }
#ifdef SIGRTMIN
    // One the system keeps for itself (valgrind its SIGRTMAX, an emulator its
    // own) cannot be caught, nor sent to the program: EINVAL for it is no
    // failure.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        if (!handle(signal_number, ending_action) && errno != EINVAL) {
            return false;
        }
    }
#endif
    return std::all_of(stopping_signals.begin(), stopping_signals.end(), handle_stop) &&
           sigaction(SIGCONT, &continuing_action, nullptr) == 0;
}

} // namespace

bool hold_terminal_mode(int terminal, const termios& normal) noexcept
{
    own_process = getpid();
    if (own_process < 1) {
        return false;
    }
    mode_to_give_back = normal;
    single_key = single_key_mode(normal);
    sigfillset(&every_signal);
    if (sigprocmask(SIG_BLOCK, &every_signal, &mask_to_give_back) != 0) {
        return false;
    }
    prepare(ending_action, give_back_and_end);
    prepare(stopping_action, give_back_and_stop);
    prepare(continuing_action, set_again_on_continue);
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    // Where one fails, the handlers installed so far stay: with no mode held
    // they act as the signals' defaults do.
    const bool handled = handle_every_signal();
    if (handled) {
        held_terminal = terminal;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The mask found, so that what was blocked stays blocked, but SIGCONT;
    // and SIGTSTP where the wait watches for it.
    mask_of_wait = mask_to_give_back;
    sigdelset(&mask_of_wait, SIGCONT);
    if (stop_watch >= 0) {
        sigaddset(&mask_of_wait, SIGTSTP);
    }
    if (sigprocmask(SIG_SETMASK, handled ? &mask_of_wait : &mask_to_give_back, nullptr) != 0 || !handled) {
        held_terminal = -1;
        stop_watching();
        return false;
    }
    return true;
}

bool continued_in_background() noexcept
{
    return continued_in_the_background != 0;
}

int pending_stop() noexcept
{
    return stop_watch;
}

// Every signal is blocked while the mode is given back and set again, as in
// the handlers: so the give-back goes through from the background, and
// SIGCONT's handler cannot run in the middle of set_again().
bool let_pending_stop_act() noexcept
{
    if (sigprocmask(SIG_BLOCK, &every_signal, nullptr) != 0) {
        return false;
    }
    give_back_if_still_set();
    // The kernel stops the process here, before this returns, if the stop
    // is still pending: a SIGCONT that came after it has discarded it
    // already, and one that comes now continues the process.
    sigset_t letting_stop = mask_of_wait;
    sigdelset(&letting_stop, SIGTSTP);
    if (sigprocmask(SIG_SETMASK, &letting_stop, nullptr) != 0 || sigprocmask(SIG_BLOCK, &every_signal, nullptr) != 0) {
        return false;
    }
    set_again();
    return sigprocmask(SIG_SETMASK, &mask_of_wait, nullptr) == 0;
}

const termios& mode_of_wait() noexcept
{
    return single_key;
}

bool give_back_terminal_mode() noexcept
{
    const bool blocked = sigprocmask(SIG_BLOCK, &every_signal, nullptr) == 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const bool given_back = set_mode(held_terminal, mode_to_give_back);
    held_terminal = -1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const bool unblocked = sigprocmask(SIG_SETMASK, &mask_to_give_back, nullptr) == 0;
    stop_watching();
    return blocked && given_back && unblocked;
}

} // namespace octdec
