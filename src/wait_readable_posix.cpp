#include "wait_readable_posix.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/select.h>
#include <sys/time.h>

namespace octdec {
namespace {

// What poll() saw, or nothing where it cannot watch the descriptor. poll()
// passes over a negative descriptor, so an absent `wake_on` costs nothing.
std::optional<readiness> poll_readable(int descriptor, std::chrono::milliseconds timeout, int wake_on) noexcept
{
    std::array<pollfd, 2> watch{pollfd{descriptor, POLLIN, 0}, pollfd{wake_on, POLLIN, 0}};
    const int ready = poll(watch.data(), watch.size(), static_cast<int>(timeout.count()));
    if (ready == 0) {
        return readiness::timed_out;
    }
    if (ready < 0) {
        return errno == EINTR ? readiness::interrupted : readiness::failed;
    }
    // Some systems (macOS) cannot poll devices and answer POLLNVAL at once
    // for a terminal that is open and fine.
    if ((watch[0].revents & POLLNVAL) != 0) {
        return std::nullopt;
    }
    if ((watch[1].revents & POLLIN) != 0) {
        return readiness::woken;
    }
    // Linux sets POLLIN with a hang-up, and the read would then find the end
    // of the input.
    if ((watch[0].revents & (POLLERR | POLLHUP)) != 0) {
        return readiness::hung_up;
    }
    return (watch[0].revents & POLLIN) != 0 ? readiness::readable : readiness::failed;
}

// select() watches terminals wherever poll() does not; it only reaches
// descriptors below FD_SETSIZE. It tells no hang-up apart: the read does.
readiness select_readable(int descriptor, std::chrono::milliseconds timeout, int wake_on) noexcept
{
    if (descriptor < 0 || descriptor >= FD_SETSIZE || wake_on >= FD_SETSIZE) {
        return readiness::failed;
    }
    constexpr long microseconds_a_millisecond = 1000;
    constexpr long milliseconds_a_second = 1000;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(descriptor, &readable);
    if (wake_on >= 0) {
        FD_SET(wake_on, &readable);
    }
    timeval limit{};
    limit.tv_sec = static_cast<decltype(limit.tv_sec)>(timeout.count() / milliseconds_a_second);
    limit.tv_usec =
        static_cast<decltype(limit.tv_usec)>(timeout.count() % milliseconds_a_second * microseconds_a_millisecond);
    const int ready = select(std::max(descriptor, wake_on) + 1, &readable, nullptr, nullptr,
                             timeout < std::chrono::milliseconds::zero() ? nullptr : &limit);
    if (ready > 0) {
        return wake_on >= 0 && FD_ISSET(wake_on, &readable) ? readiness::woken : readiness::readable;
    }
    if (ready == 0) {
        return readiness::timed_out;
    }
    return errno == EINTR ? readiness::interrupted : readiness::failed;
}

} // namespace

readiness wait_readable(int descriptor, std::chrono::milliseconds timeout, int wake_on) noexcept
{
    if (const std::optional<readiness> answer = poll_readable(descriptor, timeout, wake_on)) {
        return *answer;
    }
    return select_readable(descriptor, timeout, wake_on);
}

} // namespace octdec
