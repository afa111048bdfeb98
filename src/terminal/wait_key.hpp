#pragma once

#include <chrono>

namespace octdec {

inline constexpr int no_key = -1;

// How long the terminal may stay quiet inside one key's bytes before the key
// is taken as complete (and a lone Esc as Esc).
inline constexpr std::chrono::milliseconds key_byte_gap{50};

// Waits for one key press on the controlling terminal (on Windows, the
// console), without echo, and returns its code (see decode_key, and
// map_console_key on Windows), or no_key when there is no terminal, its mode
// cannot be read, set or restored, or reading fails or ends. The terminal's
// mode is as it was found when this returns.
int wait_key() noexcept;

} // namespace octdec
