#pragma once

#include <array>
#include <csignal>
#include <termios.h>

namespace octdec {

// Every signal whose default action ends the process, of those this system
// has, with a number fixed at compile time; the real-time signals, SIGRTMIN
// to SIGRTMAX where the system has them, are numbered by the C library at
// run time and join these there. Left out: SIGKILL, which cannot be caught,
// and SIGPIPE, which the program ignores throughout. SIGPOLL and SIGPWR end
// a process on Linux alone (elsewhere SIGIO and SIGPWR are ignored by
// default). During the wait each gives the mode back and then ends the
// process by that same signal, at once, with a core dump where the signal
// makes one; doc/terminal-mode.md lists them for the user.
inline constexpr std::array ending_signals = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS, SIGXFSZ,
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

// Job control: each gives the mode back and stops the process by that same
// signal; continued, the wait sets the single-key mode again. SIGTSTP, where
// the system can wake the wait on it while it is pending (Linux), is blocked
// during the wait instead of handled: see pending_stop().
inline constexpr std::array stopping_signals = {SIGTSTP, SIGTTIN, SIGTTOU};

// From here until give_back_terminal_mode(), `terminal` is in the hands of
// the signals above and of SIGCONT, `normal` the mode to give back. A signal
// ignored so far stays ignored, one blocked stays blocked, SIGCONT aside: it
// sets the mode again even where it was ignored or blocked, neither of which
// keeps a process from being continued. False, with nothing held and the
// mode untouched, when a handler could not be installed or the signal mask
// could not be set: the wait must not start half-protected.
bool hold_terminal_mode(int terminal, const termios& normal) noexcept;

// A descriptor that is readable while a SIGTSTP is pending, for the wait to
// watch beside the terminal; -1 where the stop's handler does the stopping
// (another system, or SIGTSTP ignored or blocked at the start, or no
// descriptor to be had).
int pending_stop() noexcept;

// Whether the last continue (SIGCONT, or a stop let act) found the process
// in the background. The wait then reads at once rather than wait for a
// byte, so that the read stops it (SIGTTIN) until it is in the foreground
// and continued again.
bool continued_in_background() noexcept;

// Once pending_stop() is readable, in the wait's own flow (not a handler):
// gives the mode back, lets the kernel's pending stop stop the process, and
// once it goes on (or where a SIGCONT had already cancelled the stop, or the
// process group is orphaned and cannot stop) sets the single-key mode again
// as SIGCONT's handler does. The process stops by no signal of its own
// sending, so no SIGCONT can be lost: it cancels the pending stop or
// continues the stopped process. False when the signal mask cannot be
// changed: the wait must end then, or the pending stop would wake it for ever.
bool let_pending_stop_act() noexcept;

// The single-key mode for the wait: SIGCONT may change it, with the mode to
// give back, when the terminal's mode was changed while the process was
// stopped.
const termios& mode_of_wait() noexcept;

// Gives the mode back with every signal blocked (so a restore from a
// background process group goes through instead of stopping it), ends the
// hold, and puts back the signal mask found. False when the mode could not
// be set or the mask could not be changed. The handlers stay: with no mode
// held they act as the signals' defaults do.
bool give_back_terminal_mode() noexcept;

} // namespace octdec
