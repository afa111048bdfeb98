#include "terminal/wait_key.hpp"

#include "terminal/keys/decode_key.hpp"
#include "terminal/restore_on_signal_posix.hpp"
#include "terminal/single_key_mode_posix.hpp"
#include "terminal/wait_for_byte_posix.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace octdec {
namespace {

// Far longer than any key's sequence; a longer one is cut here.
constexpr std::size_t longest_key = 64;

// How long the terminal may stay quiet inside one key's bytes before the key
// is taken as complete (and a lone Esc as Esc). The Windows console reports
// whole keys and needs no such wait.
constexpr std::chrono::milliseconds key_byte_gap{50};

// tcsetattr() succeeds when any part of the change took, so check it all did.
// SIGTTOU is not blocked here: from a background process group the set stops
// the process, as job control wants, until it is continued in the foreground.
bool enter_single_key_mode(int terminal) noexcept
{
    termios now{};
    return set_mode(terminal, mode_of_wait()) && read_mode(terminal, now) && is_single_key_mode(now);
}

// One byte a read, so that nothing typed after the key is taken with it.
bool read_byte(int terminal, std::uint8_t& byte) noexcept
{
    for (;;) {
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

// The bytes of one key report; `skip` tells that it is not a key press.
key_decision read_report(int terminal) noexcept
{
    // Not zeroed: only the bytes read into it are looked at.
    std::array<std::uint8_t, longest_key> bytes; // NOLINT(cppcoreguidelines-pro-type-member-init,hicpp-member-init)
    std::size_t count = 0;
    const key_decision failed{true, no_key, 0, false};
    if (!read_byte(terminal, bytes[count])) {
        return failed;
    }
    ++count;
    for (;;) {
        const std::span<const std::uint8_t> so_far{bytes.data(), count};
        const key_decision decision = decode_key(so_far, count < bytes.size());
        if (decision.decided) {
            return decision;
        }
        switch (wait_for_byte(terminal, key_byte_gap)) {
        case arrival::failed:
            return failed;
        case arrival::quiet:
            return decode_key(so_far, false);
        case arrival::byte_ready:
            if (!read_byte(terminal, bytes[count])) {
                return failed;
            }
            ++count;
            break;
        }
    }
}

int read_key(int terminal) noexcept
{
    for (;;) {
        const key_decision report = read_report(terminal);
        if (!report.skip) {
            return report.code;
        }
    }
}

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
        key = read_key(terminal);
    }
    if (!give_back_terminal_mode()) {
        key = no_key;
    }
    close(terminal);
    return key;
}

} // namespace octdec
