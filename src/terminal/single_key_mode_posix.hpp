#pragma once

#include <termios.h>

namespace octdec {

// The mode in which one key press is read as it is: no echo, no line input,
// no signal keys, and none of the input translations that would change or
// swallow a key. Output processing is left as it was.
termios single_key_mode(const termios& normal) noexcept;

// Whether `mode` has every setting that single_key_mode() makes.
bool is_single_key_mode(const termios& mode) noexcept;

// The terminal's mode read or set, tried again when a signal interrupts the
// call. Both are async-signal-safe, for the signal handlers.
bool read_mode(int terminal, termios& mode) noexcept;
bool set_mode(int terminal, const termios& mode) noexcept;

} // namespace octdec
