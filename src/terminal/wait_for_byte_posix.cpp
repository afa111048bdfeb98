#include "terminal/wait_for_byte_posix.hpp"

#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/select.h>
#include <sys/time.h>

namespace octdec {
namespace {

// What poll() saw, or nothing where it cannot watch the terminal.
std::optional<arrival> poll_for_byte(int terminal, std::chrono::milliseconds gap) noexcept
{
    for (;;) {
        pollfd watch{terminal, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(gap.count()));
        if (ready == 0) {
            return arrival::quiet;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return arrival::failed;
        }
        // Some systems (macOS) cannot poll devices and answer POLLNVAL at once
        // for a terminal that is open and fine.
        if ((watch.revents & POLLNVAL) != 0) {
            return std::nullopt;
        }
        // A hang-up ends the wait even where POLLIN comes with it (Linux sets
        // it, and the read would then find the end of the input).
        if ((watch.revents & (POLLERR | POLLHUP)) != 0) {
            return arrival::failed;
        }
        return (watch.revents & POLLIN) != 0 ? arrival::byte_ready : arrival::failed;
    }
}

// select() watches terminals wherever poll() does not; it only reaches
// descriptors below FD_SETSIZE.
arrival select_for_byte(int terminal, std::chrono::milliseconds gap) noexcept
{
    if (terminal < 0 || terminal >= FD_SETSIZE) {
        return arrival::failed;
    }
    constexpr long microseconds_a_millisecond = 1000;
    constexpr long milliseconds_a_second = 1000;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(terminal, &readable);
        // select() may change the timeout, so it is set anew on each try.
        timeval timeout{};
        timeout.tv_sec = static_cast<decltype(timeout.tv_sec)>(gap.count() / milliseconds_a_second);
        timeout.tv_usec =
            static_cast<decltype(timeout.tv_usec)>(gap.count() % milliseconds_a_second * microseconds_a_millisecond);
        const int ready = select(terminal + 1, &readable, nullptr, nullptr, &timeout);
        if (ready > 0) {
            // Also set for an error or a hang-up, which the read then reports.
            return arrival::byte_ready;
        }
        if (ready == 0) {
            return arrival::quiet;
        }
        if (errno != EINTR) {
            return arrival::failed;
        }
    }
}

} // namespace

arrival wait_for_byte(int terminal, std::chrono::milliseconds gap) noexcept
{
    if (const std::optional<arrival> answer = poll_for_byte(terminal, gap)) {
        return *answer;
    }
    return select_for_byte(terminal, gap);
}

} // namespace octdec
