#pragma once

#include "terminal/keys/read_key.hpp"

#include <chrono>
#include <cstdint>

// The one owner of the terminal during the key wait: its descriptor, the
// mode to give back, the single-key mode, and the signals, which are events
// of the wait (doc/terminal-mode.md). Used by wait_key_posix.cpp alone, in
// this order: begin_wait(), read_key() over terminal_bytes, end_wait().
namespace octdec {

// Opens the terminal, reads its mode, arms the signals (blocked, and watched
// beside the terminal), sets the single-key mode and checks that it took.
// False where any of it fails: the mode is then as it was found, and nothing
// is held.
bool begin_wait() noexcept;

// The terminal as read_key()'s source of bytes. A signal that wakes a wait
// is acted on before it returns: an ending signal ends the program there, a
// stop stops it, a continue sets the mode again; the wait then reports
// `interrupted`. `failed` on a hang-up, an error, or a signal mask that
// cannot be changed.
struct terminal_bytes {
    static bool read_byte(std::uint8_t& byte) noexcept;
    static byte_wait wait_for_byte(std::chrono::milliseconds within) noexcept;
    static std::chrono::steady_clock::time_point now() noexcept;
};

// Gives the mode back, then the signal mask found at the start (a signal
// that came meanwhile then acts). False where the mode or the mask cannot be
// given back. The program ends right after it.
bool end_wait() noexcept;

} // namespace octdec
