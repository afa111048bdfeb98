// The word reader over any input, delivered in pieces of a size that the
// first byte chooses: the word and the position after it must be what the
// rule says, and the 12-byte buffer must hold at most 11 characters and its
// ending zero byte.
#include "fuzz_check.hpp"
#include "token.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace {

bool is_separator(char byte)
{
    return std::string_view{" \t\n\v\f\r"}.find(byte) != std::string_view::npos;
}

struct expected_word {
    std::string_view text;
    std::size_t end = 0; // where reading stops: the byte after the word
};

expected_word first_word(std::string_view input)
{
    std::size_t start = 0;
    while (start < input.size() && is_separator(input[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < input.size() && end - start < octdec::token_capacity && input[end] != '\0' &&
           !is_separator(input[end])) {
        ++end;
    }
    return {input.substr(start, end - start), end};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::size_t piece_size = std::size_t{data[0]} + 1;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer hands out unsigned bytes
    const std::string_view input{reinterpret_cast<const char*>(data + 1), size - 1};

    std::size_t handed_out = 0;
    auto source = [&](std::span<char> buffer) -> std::ptrdiff_t {
        const std::size_t count = std::min({piece_size, input.size() - handed_out, buffer.size()});
        std::memcpy(buffer.data(), input.data() + handed_out, count);
        handed_out += count;
        return static_cast<std::ptrdiff_t>(count);
    };
    octdec::token_scan scan;
    const octdec::token_read result = octdec::read_token(scan, source);

    const expected_word expected = first_word(input);
    const std::string_view word = octdec::token_text(scan);
    fuzz_check(scan.length <= octdec::token_capacity, "at most 11 characters");
    fuzz_check(scan.text[scan.length] == '\0', "ended by a zero byte");
    fuzz_check(scan.text.back() == '\0', "last byte of the buffer is zero");
    fuzz_check(std::none_of(word.begin(), word.end(), [](char byte) { return byte == '\0' || is_separator(byte); }),
               "no separator or zero byte inside");
    fuzz_check(word == expected.text, "the first word");
    fuzz_check(result.unused <= handed_out, "unused bytes were read");
    fuzz_check(handed_out - result.unused == expected.end, "stops right after the word");
    return 0;
}
