#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace octdec {

// Eleven characters and the zero byte that ends them.
inline constexpr std::size_t token_buffer_size = 12;
inline constexpr std::size_t token_capacity = token_buffer_size - 1;

// State of the search for the first word of the input. `text` is always
// zero-terminated, even while the word is still being read.
struct token_scan {
    std::array<char, token_buffer_size> text{};
    std::size_t length = 0;
    bool started = false;
    bool finished = false;
};

// Exactly these separate words, whatever the locale says.
constexpr bool is_token_space(char byte) noexcept
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Feeds the next piece of input to the scan and returns how many of its
// bytes the scan took. White space before the word and the word's own
// characters are taken; the byte that ends the word (white space, a zero
// byte, or a twelfth character) is left, as is everything after it.
constexpr std::size_t scan_token(token_scan& scan, std::span<const char> input) noexcept
{
    std::size_t taken = 0;
    for (const char byte : input) {
        if (scan.finished) {
            break;
        }
        if (!scan.started) {
            if (is_token_space(byte)) {
                ++taken;
                continue;
            }
            scan.started = true;
        }
        if (byte == '\0' || is_token_space(byte) || scan.length == token_capacity) {
            scan.finished = true;
            break;
        }
        scan.text[scan.length++] = byte;
        ++taken;
    }
    return taken;
}

constexpr std::string_view token_text(const token_scan& scan) noexcept
{
    return {scan.text.data(), scan.length};
}

// Input large enough that one read takes a whole line of a terminal in line
// mode (the kernel keeps at most 4096 bytes a line), so the rest of the line
// that held the word is consumed with it.
inline constexpr std::size_t input_chunk_size = 4096;

struct token_read {
    // Bytes that were read from the source but lie after the word.
    std::size_t unused = 0;
};

// Reads the first word from `read_chunk`, a callable that fills a span and
// returns the number of bytes put there: 0 at the end of the input and a
// negative number on an error, which also ends the input.
template <typename ChunkSource>
token_read read_token(token_scan& scan, ChunkSource&& read_chunk)
{
    // Left unset: each read fills it, and only the bytes a read put there
    // are looked at. Zeroing 4 KiB first would cost more than the whole
    // rest of the word's reading.
    std::array<char, input_chunk_size> chunk; // NOLINT(cppcoreguidelines-pro-type-member-init): see above
    while (!scan.finished) {
        const std::ptrdiff_t count = read_chunk(std::span<char>{chunk});
        if (count <= 0) {
            scan.finished = true;
            break;
        }
        const std::size_t filled = std::min(static_cast<std::size_t>(count), chunk.size());
        const std::size_t taken = scan_token(scan, std::span<const char>{chunk.data(), filled});
        if (scan.finished) {
            return {filled - taken};
        }
    }
    return {};
}

} // namespace octdec
