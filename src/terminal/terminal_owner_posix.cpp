#include "terminal/terminal_owner_posix.hpp"

#include "terminal/signal_watch.hpp"
#include "terminal/single_key_mode_posix.hpp"
#include "terminal/wait_key.hpp"
#include "wait_readable_posix.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace octdec {
namespace {

// Every signal whose default action ends the process, of those this system
// has with a number fixed at compile time, but the faults below; the
// real-time signals join them at run time. Left out: SIGKILL, which cannot
// be caught, and SIGPIPE, which the program ignores throughout. SIGPOLL and
// SIGPWR end a process on Linux alone. doc/terminal-mode.md lists them.
constexpr std::array ending_signals = {
    SIGHUP,    SIGINT, SIGQUIT, SIGABRT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGXFSZ,
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef __linux__
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGPOLL,   SIGPWR,
#endif
};

// Job control: each gives the mode back and lets the stop act.
constexpr std::array stop_signals = {SIGTSTP, SIGTTIN, SIGTTOU};

// The faults the program's own instructions raise. These alone have
// handlers, and are never blocked: the kernel ends a process whose fault it
// finds blocked at once, with no handler run.
constexpr std::array fault_signals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS};

// The two modes the wait holds. A continue writes the spare pair and then
// turns to it, so that a fault handler never reads a pair half written.
struct held_modes {
    termios give_back;
    termios single_key;
};
std::array<held_modes, 2> modes{};
volatile std::sig_atomic_t modes_in_use = 0;
// The terminal while its mode is the wait's to give back, or -1: the fault
// handlers read it.
volatile std::sig_atomic_t held_terminal = -1;

int terminal = -1;
int watch = -1;
sigset_t mask_found{};
sigset_t mask_of_wait{};
sigset_t watched{};
// Continued in the background: the next read is made at once, so that it
// stops the program until it is in the foreground again.
bool read_at_once = false;

struct sigaction by_default {};
struct sigaction fault_action {};

const held_modes& current_modes() noexcept
{
    return modes[static_cast<std::size_t>(modes_in_use)];
}

// Whether `now` is the wait's own single-key mode, not merely one like it
// (an editor's, say). The line settings and speeds are left out: a driver
// may report them otherwise than they were set.
bool is_mode_of_wait(const termios& now, const termios& single_key) noexcept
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

// Only while the mode is still the one the wait set: once another program
// has set one of its own (from the foreground, while this one waits in the
// background), there is nothing of the wait's to give back. SIGTTOU is
// blocked, so from the background this goes through instead of stopping.
// Async-signal-safe, for the fault handlers.
void give_back_if_still_set() noexcept
{
    const int held = held_terminal;
    if (held < 0) {
        return;
    }
    const held_modes& held_now = current_modes();
    termios now{};
    if (!read_mode(held, now) || is_mode_of_wait(now, held_now.single_key)) {
        set_mode(held, held_now.give_back);
    }
}

// A fault gives the mode back and is raised again, by default, from inside
// the handler: unblocked first, it ends the program within kill(), with a
// core dump where it makes one, before the faulting instruction could run
// again (under qemu-user, left pending until the handler returned, a SIGILL
// ended the program as a SIGSEGV). kill() to itself is raise() for one
// thread, and glibc's raise() would add some 96 KiB to the static program's
// memory; the process's number is checked to be one, since kill() to 0 or -1
// would reach a whole process group, or every process there is. Where the
// fault cannot be let act, the program ends all the same, with the code of
// no key.
extern "C" void give_back_and_fault_again(int signal_number)
{
    give_back_if_still_set();
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    const pid_t own_process = getpid();
    if (own_process >= 1 && sigaction(signal_number, &by_default, nullptr) == 0 &&
        sigprocmask(SIG_UNBLOCK, &only, nullptr) == 0) {
        kill(own_process, signal_number);
    }
    _exit(no_key);
}

bool is_ignored(int signal_number) noexcept
{
    struct sigaction now {};
    return sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

// A signal blocked at the start stays blocked, unwatched; SIGCONT aside,
// which sets the mode again even where it was blocked or ignored, since
// neither keeps a process from being continued.
void watch_unless_blocked(int signal_number) noexcept
{
    if (signal_number == SIGCONT || sigismember(&mask_found, signal_number) != 1) {
        sigaddset(&watched, signal_number);
        sigaddset(&mask_of_wait, signal_number);
    }
}

#ifdef SIGRTMIN
// Numbered by the C library at run time; those it keeps for itself lie
// below SIGRTMIN and are left to it.
void add_real_time_signals(sigset_t& signals) noexcept
{
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        sigaddset(&signals, signal_number);
    }
}
void watch_real_time_signals() noexcept
{
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        watch_unless_blocked(signal_number);
    }
}
#else
void add_real_time_signals(sigset_t& /*signals*/) noexcept {}
void watch_real_time_signals() noexcept {}
#endif

// A handler for each fault, but where the fault was ignored at the start:
// it is put back at once, and stays ignored.
bool handle_faults() noexcept
{
    for (const int signal_number : fault_signals) {
        struct sigaction previous {};
        if (sigaction(signal_number, &fault_action, &previous) != 0 ||
            (previous.sa_handler == SIG_IGN && sigaction(signal_number, &previous, nullptr) != 0)) {
            return false;
        }
    }
    return true;
}

// Blocks every signal to watch, then makes the watch, then installs the
// fault handlers.
bool arm() noexcept
{
    sigset_t blocked_now{};
    sigemptyset(&blocked_now);
    for (const int signal_number : ending_signals) {
        sigaddset(&blocked_now, signal_number);
    }
    add_real_time_signals(blocked_now);
    for (const int signal_number : stop_signals) {
        sigaddset(&blocked_now, signal_number);
    }
    sigaddset(&blocked_now, SIGCONT);
    if (sigprocmask(SIG_BLOCK, &blocked_now, &mask_found) != 0) {
        return false;
    }
    sigemptyset(&watched);
    mask_of_wait = mask_found;
    for (const int signal_number : ending_signals) {
        watch_unless_blocked(signal_number);
    }
    watch_real_time_signals();
    for (const int signal_number : stop_signals) {
        watch_unless_blocked(signal_number);
    }
    watch_unless_blocked(SIGCONT);
    watch = watch_signals(watched);
    if (watch < 0) {
        sigprocmask(SIG_SETMASK, &mask_found, nullptr);
        return false;
    }
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    fault_action.sa_handler = give_back_and_fault_again;
    sigfillset(&fault_action.sa_mask);
    if (!handle_faults()) {
        close(watch);
        sigprocmask(SIG_SETMASK, &mask_found, nullptr);
        return false;
    }
    return true;
}

// No O_CLOEXEC: the program starts no other, and musl spends a system call
// on the flag. Non-blocking, so that a byte another reader took first sends
// the wait back to waiting: no other process shares this open file.
int open_terminal() noexcept
{
    int opened = -1;
    do {
        opened = open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK);
    } while (opened < 0 && errno == EINTR);
    return opened;
}

// The terminal's foreground process group, or -1 where it cannot be told:
// then the program is known to be neither in the foreground nor behind it.
pid_t foreground_group() noexcept
{
    pid_t group = -1;
    do {
        group = tcgetpgrp(terminal);
    } while (group < 0 && errno == EINTR);
    return group;
}

bool in_foreground() noexcept
{
    const pid_t group = foreground_group();
    return group >= 0 && group == getpgrp();
}

bool in_background() noexcept
{
    const pid_t group = foreground_group();
    return group >= 0 && group != getpgrp();
}

// After a stop or a continue: in the foreground, the mode found now is the
// one to give back (the shell or the user may have changed it), unless it is
// still a single-key mode (stopped by SIGSTOP), and the single-key mode is
// set again. In the background the mode is the foreground's.
void continued() noexcept
{
    if (!in_foreground()) {
        read_at_once = true;
        return;
    }
    termios now{};
    if (read_mode(terminal, now) && !is_single_key_mode(now)) {
        const std::sig_atomic_t spare = 1 - modes_in_use;
        modes[static_cast<std::size_t>(spare)] = held_modes{now, single_key_mode(now)};
        modes_in_use = spare;
    }
    set_mode(terminal, current_modes().single_key);
}

// The ending signal acts here, by default, once unblocked: it is pending.
[[noreturn]] void end_by(int signal_number) noexcept
{
    give_back_if_still_set();
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    _exit(no_key);
}

enum class arrival : std::uint8_t { none, dropped, continued, stopped };

// What one pending signal asks for; an ending one ends the program here.
// Ignored now (so since the start: no handler is installed for it), it is
// dropped: on Linux a blocked signal stays pending even where it is ignored.
arrival weigh(int signal_number) noexcept
{
    if (signal_number == SIGCONT) {
        return arrival::continued;
    }
    if (is_ignored(signal_number)) {
        return arrival::dropped;
    }
    if (signal_number == SIGTSTP || signal_number == SIGTTIN || signal_number == SIGTTOU) {
        return arrival::stopped;
    }
    end_by(signal_number);
}

// Woken by the watch, in the wait's own flow. Every pending signal watched
// is let go at once, by one unblocking: a stop stops the program right there
// (the mode given back first), a continue and an ignored signal are
// discarded. A SIGCONT that came after a stop has discarded that stop
// already, so none is lost. Then the mode is set again.
bool act_on_signals() noexcept
{
    clear_wake(watch);
    sigset_t pending{};
    if (sigpending(&pending) != 0) {
        return false;
    }
    sigset_t letting_go = mask_of_wait;
    bool set_again = false;
    bool stopping = false;
    for (int signal_number = 1; signal_number < static_cast<int>(sizeof(sigset_t) * 8); ++signal_number) {
        if (sigismember(&watched, signal_number) != 1 || sigismember(&pending, signal_number) != 1) {
            continue;
        }
        const arrival what = weigh(signal_number);
        sigdelset(&letting_go, signal_number);
        stopping = stopping || what == arrival::stopped;
        set_again = set_again || what != arrival::dropped;
    }
    if (stopping) {
        give_back_if_still_set();
    }
    if (sigprocmask(SIG_SETMASK, &letting_go, nullptr) != 0 || sigprocmask(SIG_SETMASK, &mask_of_wait, nullptr) != 0) {
        return false;
    }
    if (set_again) {
        continued();
    }
    return true;
}

// A read from the background, with the signals let act by default but
// SIGCONT: the kernel stops the program there (SIGTTIN) until it is
// continued (blocked, SIGTTIN would make the read fail with EIO instead),
// and a signal that ends it while stopped ends it there. The mode is given
// back first. SIGCONT stays blocked for the wait to set its mode again.
ssize_t read_letting_stop(std::uint8_t& byte) noexcept
{
    give_back_if_still_set();
    sigset_t letting_stop = mask_found;
    sigaddset(&letting_stop, SIGCONT);
    if (sigprocmask(SIG_SETMASK, &letting_stop, nullptr) != 0) {
        return -1;
    }
    const ssize_t count = read(terminal, &byte, 1);
    const int error = errno;
    if (sigprocmask(SIG_SETMASK, &mask_of_wait, nullptr) != 0) {
        return -1;
    }
    errno = error;
    return count;
}

bool would_block(int error) noexcept
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

bool continue_pending() noexcept
{
    sigset_t pending{};
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// The single-key mode set, then read back: tcsetattr() succeeds when any
// part of a change took. Found otherwise, the mode was reset by another
// program, and the wait ends; unless the program was stopped in between
// (by SIGSTOP, which cannot be held) and the shell set its own mode
// meanwhile: the continue since then is pending, and acting on it takes
// that mode as the one to give back and sets the single-key mode again.
bool enter_single_key_mode() noexcept
{
    held_terminal = terminal;
    if (!set_mode(terminal, current_modes().single_key)) {
        return false;
    }
    for (;;) {
        termios now{};
        if (!read_mode(terminal, now)) {
            return false;
        }
        if (is_single_key_mode(now)) {
            return true;
        }
        if (!continue_pending() || !act_on_signals()) {
            return false;
        }
        // Continued in the background: the first read stops the program
        // until it is in the foreground, where the mode is set again.
        if (read_at_once) {
            return true;
        }
    }
}

} // namespace

bool begin_wait() noexcept
{
    terminal = open_terminal();
    if (terminal < 0) {
        return false;
    }
    // The mode found is set first, as it is, before anything is held or
    // blocked: from the background that set stops the program (SIGTTOU)
    // with nothing changed, as job control wants, and a signal that comes
    // meanwhile acts by default. Once armed, SIGTTOU is blocked.
    termios normal{};
    if (!read_mode(terminal, normal) || !set_mode(terminal, normal) || !arm()) {
        close(terminal);
        return false;
    }
    modes_in_use = 0;
    modes[0] = held_modes{normal, single_key_mode(normal)};
    if (!enter_single_key_mode()) {
        end_wait();
        return false;
    }
    return true;
}

bool terminal_bytes::read_byte(std::uint8_t& byte) noexcept
{
    for (;;) {
        const bool at_once = read_at_once;
        read_at_once = false;
        if (!at_once) {
            const byte_wait waited = wait_for_byte(wait_forever);
            if (waited == byte_wait::failed) {
                return false;
            }
            if (waited != byte_wait::byte_ready) {
                continue;
            }
        }
        const ssize_t count = at_once ? read_letting_stop(byte) : read(terminal, &byte, 1);
        if (count == 1) {
            return true;
        }
        // 0 is the end of input: retrying would spin.
        if (count == 0) {
            return false;
        }
        if (errno == EINTR || would_block(errno)) {
            continue;
        }
        // From the background, with SIGTTIN blocked; elsewhere a hang-up.
        if (errno != EIO || at_once || !in_background()) {
            return false;
        }
        read_at_once = true;
    }
}

byte_wait terminal_bytes::wait_for_byte(std::chrono::milliseconds within) noexcept
{
    switch (wait_readable(terminal, within, watch)) {
    case readiness::readable:
        return byte_wait::byte_ready;
    case readiness::timed_out:
        return byte_wait::quiet;
    case readiness::interrupted:
        return byte_wait::interrupted;
    case readiness::woken:
        return act_on_signals() ? byte_wait::interrupted : byte_wait::failed;
    case readiness::hung_up:
    case readiness::failed:
        break;
    }
    return byte_wait::failed;
}

// The monotonic clock straight from the C library: steady_clock::now()
// lives in the C++ library, which the static musl build does not link.
// Only differences of these times are used.
std::chrono::steady_clock::time_point terminal_bytes::now() noexcept
{
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    const auto since_boot = std::chrono::seconds{time.tv_sec} + std::chrono::nanoseconds{time.tv_nsec};
    return std::chrono::steady_clock::time_point{
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(since_boot)};
}

// The descriptors stay open: the program ends right after the wait, and
// they close with it.
bool end_wait() noexcept
{
    const bool given_back = set_mode(terminal, current_modes().give_back);
    held_terminal = -1;
    return sigprocmask(SIG_SETMASK, &mask_found, nullptr) == 0 && given_back;
}

} // namespace octdec
