#pragma once

#include <termios.h>

namespace octdec {

// Stops the program (SIGTTOU) for as long as it is in the background of
// `terminal`, as job control stops a process that would change a terminal
// it does not hold, and returns once it may change it: in the foreground,
// or where SIGTTOU is ignored or blocked. Nothing of the terminal changes;
// `found` is its mode as read just before. False where the terminal refuses
// (EIO for an orphaned process group). Called before any signal is blocked.
// background_stop_tcdrain.cpp asks with tcdrain(), background_stop_tcsetattr.cpp
// sets the mode found, as it is (macOS lets tcdrain() through from the
// background).
bool stop_while_in_background(int terminal, const termios& found) noexcept;

} // namespace octdec
