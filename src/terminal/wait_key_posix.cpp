#include "terminal/wait_key.hpp"

#include "terminal/keys/read_key.hpp"
#include "terminal/restore_on_signal_posix.hpp"
#include "terminal/single_key_mode_posix.hpp"
#include "terminal/wait_readable_posix.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace octdec {
namespace {

// tcsetattr() succeeds when any part of the change took, so check it all did.
// SIGTTOU is not blocked here: from a background process group the set stops
// the process, as job control wants, until it is continued in the foreground.
bool enter_single_key_mode(int terminal) noexcept
{
    termios now{};
    return set_mode(terminal, mode_of_wait()) && read_mode(terminal, now) && is_single_key_mode(now);
}

// The terminal as the key wait's source of bytes (terminal/keys/read_key.hpp).
// Every wait, the one for a key's first byte too, watches pending_stop()
// beside the terminal, so that a SIGTSTP held pending stops the wait
// wherever it sleeps; woken for it, the wait goes on as after a signal, and
// the gap still runs from the last byte.
struct terminal_bytes {
    int terminal = -1;
    int stop = -1;

    bool read_byte(std::uint8_t& byte) const noexcept
    {
        for (;;) {
            if (!continued_in_background()) {
                const byte_wait waited = wait_for_byte(wait_forever);
                if (waited == byte_wait::failed) {
                    return false;
                }
                if (waited != byte_wait::byte_ready) {
                    continue;
                }
            }
            const ssize_t count = read(terminal, &byte, 1);
            if (count == 1) {
                return true;
            }
            // 0 is the end of input, EIO a hang-up: retrying either would spin.
            if (count == 0 || errno != EINTR) {
                return false;
            }
        }
    }

    byte_wait wait_for_byte(std::chrono::milliseconds within) const noexcept
    {
        switch (wait_readable(terminal, within, stop)) {
        case readiness::readable:
            return byte_wait::byte_ready;
        case readiness::timed_out:
            return byte_wait::quiet;
        case readiness::interrupted:
            return byte_wait::interrupted;
        case readiness::woken:
            return let_pending_stop_act() ? byte_wait::interrupted : byte_wait::failed;
        case readiness::hung_up:
        case readiness::failed:
            break;
        }
        return byte_wait::failed;
    }

    // The monotonic clock straight from the C library: steady_clock::now()
    // lives in the C++ library, which the static musl build does not link.
    // Only differences of these times are used.
    static std::chrono::steady_clock::time_point now() noexcept
    {
        timespec time{};
        clock_gettime(CLOCK_MONOTONIC, &time);
        const auto since_boot = std::chrono::seconds{time.tv_sec} + std::chrono::nanoseconds{time.tv_nsec};
        return std::chrono::steady_clock::time_point{
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(since_boot)};
    }
};

// No O_CLOEXEC: the program starts no other, and musl spends a system call
// on the flag.
int open_terminal() noexcept
{
    int terminal = -1;
    do {
        terminal = open("/dev/tty", O_RDONLY | O_NOCTTY);
    } while (terminal < 0 && errno == EINTR);
    return terminal;
}

} // namespace

int wait_key() noexcept
{
    const int terminal = open_terminal();
    if (terminal < 0) {
        return no_key;
    }
    termios normal{};
    if (!read_mode(terminal, normal)) {
        close(terminal);
        return no_key;
    }
    // Handlers first: a signal arriving at any point after this finds the
    // normal mode to put back. Without them the wait does not start.
    if (!hold_terminal_mode(terminal, normal)) {
        close(terminal);
        return no_key;
    }
    int key = no_key;
    if (enter_single_key_mode(terminal)) {
        terminal_bytes source{terminal, pending_stop()};
        key = read_key(source).value_or(no_key);
    }
    if (!give_back_terminal_mode()) {
        key = no_key;
    }
    close(terminal);
    return key;
}

} // namespace octdec
