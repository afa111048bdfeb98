#pragma once

#include <cstdint>
#include <string_view>

namespace octdec_test {

// The base-8 value as a sum of place values: each byte's contribution
// (its signed code minus '0') times 8 to the power of its distance from the
// end, all modulo 2^32. Another route to the number than the program's
// multiply-and-add, for checking it.
inline std::int32_t place_value_model(std::string_view token)
{
    std::uint64_t sum = 0;
    std::uint64_t place = 1;
    constexpr std::uint64_t low_32_bits = 0xFFFFFFFFU;
    for (auto byte = token.rbegin(); byte != token.rend(); ++byte) {
        const std::int64_t contribution = static_cast<signed char>(*byte) - std::int64_t{'0'};
        sum = (sum + static_cast<std::uint64_t>(contribution) * place) & low_32_bits;
        place = (place * 8) & low_32_bits;
    }
    const auto low = static_cast<std::int64_t>(sum);
    constexpr std::int64_t two_to_31 = std::int64_t{1} << 31;
    return static_cast<std::int32_t>(low >= two_to_31 ? low - 2 * two_to_31 : low);
}

} // namespace octdec_test
