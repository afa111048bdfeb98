#pragma once

#include <array>
#include <csignal>
#include <termios.h>

namespace octdec {

// The signals that end a waiting program in ordinary use: a hang-up, the
// user's or a shell's interrupt, quit and terminate, an alarm timer (which
// the program may have inherited), and abort. Each gives the mode back and
// then ends the process by that same signal, at once.
inline constexpr std::array ending_signals = {SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGALRM, SIGTERM};

// Job control: each gives the mode back and stops the process by that same
// signal; SIGCONT then sets the single-key mode again.
inline constexpr std::array stopping_signals = {SIGTSTP, SIGTTIN, SIGTTOU};

// From here until give_back_terminal_mode(), `terminal` is in the hands of
// the signals above, `normal` the mode to give back. Every other signal that
// can be blocked is held until the mode is back, and then acts as it would
// have: one whose default ends the process (SIGUSR1, a SIGSEGV from kill(),
// the real-time signals...) ends it then, by that signal. A handler for each
// of them would cost more than the rest of the wait. A signal ignored so far stays
// ignored; one that was blocked stays blocked.
void hold_terminal_mode(int terminal, const termios& normal) noexcept;

// The single-key mode for the wait: SIGCONT may change it, with the mode to
// give back, when the terminal's mode was changed while the process was
// stopped.
const termios& mode_of_wait() noexcept;

// Gives the mode back with every signal blocked (so a restore from a
// background process group goes through instead of stopping it), ends the
// hold, and lets the held signals act. False when the mode could not be set.
// The handlers stay: with no mode held they act as the signals' defaults do.
bool give_back_terminal_mode() noexcept;

} // namespace octdec
