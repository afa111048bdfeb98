#pragma once

#include "terminal/keys/decode_key.hpp"
#include "terminal/keys/key_decision.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The wait for one key over a source of bytes: reports skipped, one key
// taken whole, a key's bytes waited for up to the gap (the rules:
// doc/keys.md). The POSIX wait runs it over the terminal, the tests and the
// fuzzer over bytes of their own.
namespace octdec {

// Far longer than any key's sequence; a longer one is cut here, and a string
// reply longer than this is read to its end without being kept.
inline constexpr std::size_t longest_key = 64;

// How long the terminal may stay quiet inside one key's bytes before the key
// is taken as complete (and a lone Esc as Esc). It runs from the last byte:
// a signal that cuts the wait short neither shortens it nor lengthens it.
inline constexpr std::chrono::milliseconds key_byte_gap{50};

enum class byte_wait : std::uint8_t { byte_ready, quiet, interrupted, failed };

// A source offers, as members:
// - bool read_byte(std::uint8_t&): the next byte, however long it takes to
//   come; false when reading fails or the input has ended;
// - byte_wait wait_for_byte(std::chrono::milliseconds within): whether a byte
//   is there to read within that time; `interrupted` when a signal cut the
//   wait short, `failed` on an error or a hang-up;
// - std::chrono::steady_clock::time_point now(): the gap's clock.
namespace key_reading {

enum class next_byte : std::uint8_t { read, quiet, failed };

template <typename Source>
next_byte read_within_gap(Source& source, std::chrono::steady_clock::time_point deadline, std::uint8_t& byte)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - source.now());
        if (left <= std::chrono::milliseconds::zero()) {
            return next_byte::quiet;
        }
        switch (source.wait_for_byte(left)) {
        case byte_wait::byte_ready:
            return source.read_byte(byte) ? next_byte::read : next_byte::failed;
        case byte_wait::quiet:
            return next_byte::quiet;
        case byte_wait::interrupted:
            break;
        case byte_wait::failed:
            return next_byte::failed;
        }
    }
}

} // namespace key_reading

// Reads until a key press and returns its code, 0..255; nothing when reading
// fails. Bytes are read one at a time, so nothing typed after the key is
// taken with it.
template <typename Source>
std::optional<int> read_key(Source& source)
{
    using key_reading::next_byte;
    // Not zeroed: only the bytes read into it are looked at.
    std::array<std::uint8_t, longest_key> bytes; // NOLINT(cppcoreguidelines-pro-type-member-init,hicpp-member-init)
    std::size_t count = 0;
    for (;;) {
        if (count == 0) {
            if (!source.read_byte(bytes[0])) {
                return std::nullopt;
            }
            count = 1;
        }
        key_decision decision = decode_key(std::span<const std::uint8_t>{bytes.data(), count}, true);
        while (decision.verdict == key_verdict::read_more) {
            if (count == bytes.size()) {
                // A string reply's body is dropped as it comes, but for its
                // last byte, which may begin its end.
                const std::size_t body = decision.string_body;
                if (body == 0 || body + 1 >= count) {
                    decision = decode_key(bytes, false);
                    break;
                }
                bytes[body] = bytes[count - 1];
                count = body + 1;
            }
            const auto deadline = source.now() + key_byte_gap;
            const next_byte next = key_reading::read_within_gap(source, deadline, bytes[count]);
            if (next == next_byte::failed) {
                return std::nullopt;
            }
            if (next == next_byte::read) {
                ++count;
            }
            decision = decode_key(std::span<const std::uint8_t>{bytes.data(), count}, next == next_byte::read);
        }
        if (decision.verdict == key_verdict::key) {
            return decision.code;
        }
        // A report: what came after it is the start of the next key.
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(decision.used),
                  bytes.begin() + static_cast<std::ptrdiff_t>(count), bytes.begin());
        count -= decision.used;
    }
}

} // namespace octdec
