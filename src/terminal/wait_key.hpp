#pragma once

namespace octdec {

inline constexpr int no_key = -1;

// Waits for one key press on the controlling terminal (on Windows, the
// console), without echo, and returns its code (see decode_key, and
// map_console_key on Windows), or no_key when there is no terminal, its mode
// cannot be read, set or restored, or reading fails or ends. The terminal's
// mode is as it was found when this returns.
int wait_key() noexcept;

} // namespace octdec
