#pragma once

#include "terminal/keys/decode_key.hpp"
#include "terminal/keys/key_decision.hpp"
#include "terminal/keys/read_key.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// What the key tests share: the decoder over text, the key wait over bytes
// that come at given times, and on POSIX systems a pause and what the
// single-key mode is.
namespace key_test {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

inline octdec::key_decision decode(std::string_view bytes, bool more_may_follow)
{
    const std::vector<std::uint8_t> unsigned_bytes(bytes.begin(), bytes.end());
    return octdec::decode_key(unsigned_bytes, more_may_follow);
}

// Bytes that come at given times after the wait began, for read_key(), on a
// clock of its own that only the wait moves; signals that cut each wait for
// a byte short at given times. Reading past the last byte fails, as at the
// end of a terminal's input.
struct timed_bytes {
    using time_point = std::chrono::steady_clock::time_point;

    std::string_view bytes;
    std::vector<milliseconds> arrivals; // when each byte comes; missing: at once
    std::vector<milliseconds> signals;  // when a signal comes, in order
    bool hang_up_when_waiting = false;  // every wait for a byte fails
    bool hang_up_when_reading = false;  // past the last byte, a wait finds one ready but its read fails

    time_point clock{};
    std::size_t position = 0;          // bytes read so far
    std::size_t next_signal = 0;       // the first signal still to come
    milliseconds longest_wait{0};      // the longest wait for a byte asked for
    std::optional<milliseconds> quiet; // when a wait for a byte found none

    milliseconds elapsed() const
    {
        return std::chrono::duration_cast<milliseconds>(clock.time_since_epoch());
    }

    time_point arrival(std::size_t index) const
    {
        return time_point{index < arrivals.size() ? arrivals[index] : milliseconds{0}};
    }

    bool read_byte(std::uint8_t& byte)
    {
        if (position == bytes.size()) {
            return false;
        }
        clock = std::max(clock, arrival(position));
        byte = static_cast<std::uint8_t>(bytes[position]);
        ++position;
        return true;
    }

    octdec::byte_wait wait_for_byte(milliseconds within)
    {
        longest_wait = std::max(longest_wait, within);
        if (hang_up_when_waiting) {
            return octdec::byte_wait::failed;
        }
        if (hang_up_when_reading && position == bytes.size()) {
            return octdec::byte_wait::byte_ready;
        }
        const time_point limit = clock + within;
        const time_point byte = position < bytes.size() ? arrival(position) : time_point::max();
        while (next_signal < signals.size() && time_point{signals[next_signal]} <= clock) {
            ++next_signal;
        }
        if (next_signal < signals.size() && time_point{signals[next_signal]} < std::min(byte, limit)) {
            clock = time_point{signals[next_signal]};
            ++next_signal;
            return octdec::byte_wait::interrupted;
        }
        if (byte <= limit) {
            clock = std::max(clock, byte);
            return octdec::byte_wait::byte_ready;
        }
        clock = limit;
        quiet = elapsed();
        return octdec::byte_wait::quiet;
    }

    time_point now() const
    {
        return clock;
    }
};

// Bytes that come at `arrivals` (all at once where not given), with signals
// at `signals`.
inline timed_bytes arriving(std::string_view bytes, std::vector<milliseconds> arrivals = {},
                            std::vector<milliseconds> signals = {})
{
    timed_bytes source;
    source.bytes = bytes;
    source.arrivals = std::move(arrivals);
    source.signals = std::move(signals);
    return source;
}

// The key wait over bytes that all came at once.
inline std::optional<int> key_of(std::string_view bytes)
{
    timed_bytes source = arriving(bytes);
    return octdec::read_key(source);
}

} // namespace key_test

#if __has_include(<termios.h>)
#include <cerrno>
#include <ctime>
#include <termios.h>

namespace key_test {

inline void pause_for(milliseconds period)
{
    constexpr long nanoseconds_a_millisecond = 1'000'000;
    constexpr long milliseconds_a_second = 1000;
    timespec left{static_cast<time_t>(period.count() / milliseconds_a_second),
                  static_cast<long>(period.count() % milliseconds_a_second) * nanoseconds_a_millisecond};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The mode the key wait sets: no line input, no echo, no signal keys, a read
// ends at one byte.
inline bool is_single_key(const termios& mode)
{
    return (mode.c_lflag & (ICANON | ECHO | ISIG)) == 0 && mode.c_cc[VMIN] == 1;
}

} // namespace key_test
#endif
