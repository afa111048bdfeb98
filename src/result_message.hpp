#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace octdec {

inline constexpr std::string_view prompt_text = "enter number in base 8: ";
inline constexpr std::string_view result_prefix = "\nnumber in base 10 is :";

// "-2147483648" is the longest value: a sign and ten digits.
inline constexpr std::size_t longest_value_text = 11;
using result_message_buffer = std::array<char, result_prefix.size() + longest_value_text>;

// Writes the result message for `value` into `buffer` and returns the part
// used: the prefix, then the value in plain signed decimal.
constexpr std::string_view format_result(std::int32_t value, result_message_buffer& buffer) noexcept
{
    constexpr std::uint32_t ten = 10;
    std::size_t length = 0;
    for (const char prefix_char : result_prefix) {
        buffer[length++] = prefix_char;
    }
    // The magnitude is taken unsigned so that -2147483648 needs no special case.
    auto magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        buffer[length++] = '-';
        magnitude = 0U - magnitude;
    }
    std::array<char, longest_value_text> digits{};
    std::size_t digit_count = 0;
    do {
        digits[digit_count++] = static_cast<char>('0' + magnitude % ten);
        magnitude /= ten;
    } while (magnitude != 0);
    while (digit_count > 0) {
        buffer[length++] = digits[--digit_count];
    }
    return {buffer.data(), length};
}

} // namespace octdec
