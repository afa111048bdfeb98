#include "result_message.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <cstdint>
#include <string_view>

namespace {

struct message_case {
    std::int32_t value;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    std::string_view message;
};

void PrintTo(const message_case& test, std::ostream* out)
{
    *out << test.value;
}

class ResultMessage : public testing::TestWithParam<message_case> {};

TEST_P(ResultMessage, IsThePrefixThenPlainSignedDecimal)
{
    octdec::result_message_buffer buffer{};
    EXPECT_EQ(octdec::format_result(GetParam().value, buffer), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Values, ResultMessage,
                         testing::Values(message_case{0, "\nnumber in base 10 is :0"},
                                         message_case{511, "\nnumber in base 10 is :511"},
                                         message_case{-23, "\nnumber in base 10 is :-23"},
                                         message_case{INT32_MAX, "\nnumber in base 10 is :2147483647"},
                                         message_case{INT32_MIN, "\nnumber in base 10 is :-2147483648"},
                                         message_case{1000000000, "\nnumber in base 10 is :1000000000"}));

// The longest value fills the buffer to its last byte. Run, a write past
// it fails the sanitizer build's bounds checks (the row above); evaluated by
// the compiler here, it fails every build.
constexpr bool longest_value_fits()
{
    octdec::result_message_buffer buffer{};
    const std::string_view message = octdec::format_result(INT32_MIN, buffer);
    return message == "\nnumber in base 10 is :-2147483648" && message.size() == buffer.size();
}
static_assert(longest_value_fits());

TEST(Prompt, IsTwentyFourCharactersEndingInABlank)
{
    EXPECT_EQ(octdec::prompt_text, "enter number in base 8: ");
    EXPECT_EQ(octdec::prompt_text.size(), 24U);
}

} // namespace
