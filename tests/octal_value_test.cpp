#include "octal_value.hpp"
#include "octal_value_model.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace {

using octdec::octal_value;

struct value_case {
    std::string_view token;
    std::int32_t value;
};

void PrintTo(const value_case& test, std::ostream* out)
{
    *out << testing::PrintToString(std::string(test.token)) << " -> " << test.value;
}

class OctalValue : public testing::TestWithParam<value_case> {};

TEST_P(OctalValue, GivesTheWrappedBaseEightValue)
{
    EXPECT_EQ(octal_value(GetParam().token), GetParam().value) << "token: " << GetParam().token;
}

using namespace std::string_view_literals;

INSTANTIATE_TEST_SUITE_P(
    Tokens, OctalValue,
    testing::Values(value_case{""sv, 0}, value_case{"0"sv, 0}, value_case{"7"sv, 7}, value_case{"10"sv, 8},
                    value_case{"777"sv, 511}, value_case{"0017"sv, 15},
                    // 8 and 9 are not rejected: they carry into the next place.
                    value_case{"8"sv, 8}, value_case{"9"sv, 9}, value_case{"18"sv, 16}, value_case{"19"sv, 17},
                    // Eleven characters, the longest token, around the 32-bit range.
                    value_case{"17777777777"sv, 2147483647}, value_case{"20000000000"sv, INT32_MIN},
                    value_case{"37777777777"sv, -1}, value_case{"40000000000"sv, 0}, value_case{"77777777777"sv, -1},
                    // Any byte counts as its signed code minus '0'.
                    value_case{"-1"sv, -23}, value_case{"-"sv, -3}, value_case{"+"sv, -5}, value_case{"A"sv, 17},
                    value_case{"a"sv, 49}, value_case{"\xff"sv, -49}, value_case{"\x80"sv, -176},
                    value_case{"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80"sv, -1227133488}));

TEST(OctalValueModel, AgreesOnRandomTokensOfAnyBytes)
{
    // A fixed seed, so that a failure can be reproduced.
    std::mt19937 generator(20261222); // NOLINT(cert-msc32-c,cert-msc51-cpp)
    std::uniform_int_distribution<int> length(1, 30);
    std::uniform_int_distribution<int> byte(1, 255);
    for (int round = 0; round < 20000; ++round) {
        std::string token(static_cast<std::size_t>(length(generator)), '0');
        std::generate(token.begin(), token.end(), [&] { return static_cast<char>(byte(generator)); });
        ASSERT_EQ(octal_value(token), octdec_test::place_value_model(token)) << "round " << round;
    }
}

static_assert(octal_value("777") == 511, "usable in constant expressions");

} // namespace
