#include "terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

constexpr bool waiting = true; // more bytes may still arrive
constexpr bool quiet = false;  // the terminal went quiet after these bytes

octdec::key_decision decode(std::string_view bytes, bool more_may_follow)
{
    const std::vector<std::uint8_t> unsigned_bytes(bytes.begin(), bytes.end());
    return octdec::decode_key(unsigned_bytes, more_may_follow);
}

struct decoder_case {
    const char* name;
    std::string_view bytes;
    bool more_may_follow;
    bool decided;
    int code;
    std::size_t used;
};

void PrintTo(const decoder_case& test, std::ostream* out)
{
    *out << test.name;
}

class DecodeKey : public testing::TestWithParam<decoder_case> {};

TEST_P(DecodeKey, GivesTheKeyCodeAndItsLength)
{
    const decoder_case& test = GetParam();
    const octdec::key_decision decision = decode(test.bytes, test.more_may_follow);
    EXPECT_EQ(decision.decided, test.decided);
    if (test.decided) {
        EXPECT_EQ(decision.code, test.code);
        EXPECT_EQ(decision.used, test.used);
    }
}

constexpr decoder_case more(const char* name, std::string_view bytes)
{
    return {name, bytes, waiting, false, 0, 0};
}

constexpr decoder_case key(const char* name, std::string_view bytes, int code, std::size_t used,
                           bool more_may_follow = waiting)
{
    return {name, bytes, more_may_follow, true, code, used};
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKey,
    testing::Values(
        key("enter", "\r", 13, 1), key("ctrl_j", "\n", 10, 1), key("tab", "\t", 9, 1), key("lower_a", "a", 97, 1),
        key("upper_a", "A", 65, 1), key("ctrl_c", "\x03", 3, 1), key("ctrl_space", "\0"sv, 0, 1),
        key("backspace_as_del", "\x7f", 8, 1), key("ctrl_h", "\b", 8, 1), key("only_the_first_key", "ab", 97, 1),
        // Esc is Esc only once nothing else follows it soon.
        more("escape_waits", "\x1b"), key("lone_escape", "\x1b", 27, 1, quiet),
        key("alt_a",
            "\x1b"
            "a",
            0, 2),
        key("alt_enter", "\x1b\r", 0, 2), key("alt_backspace", "\x1b\x7f", 0, 2), more("alt_escape_waits", "\x1b\x1b"),
        key("alt_escape", "\x1b\x1b", 0, 2, quiet),
        key("escape_twice_then_key",
            "\x1b\x1b"
            "a",
            0, 2),
        key("alt_utf8", "\x1b\xc3\xa9", 0, 3),
        // Control sequences, with and without parameters and modifiers.
        more("csi_waits", "\x1b["), more("csi_parameters_wait", "\x1b[1;5"), key("cursor_up", "\x1b[A", 0, 3),
        key("ctrl_up", "\x1b[1;5A", 0, 6), key("f5", "\x1b[15~", 0, 5), key("ctrl_f5", "\x1b[15;5~", 0, 7),
        key("home_vt", "\x1b[1~", 0, 4), key("delete", "\x1b[3~", 0, 4), key("shift_tab", "\x1b[Z", 0, 3),
        key("mouse_sgr", "\x1b[<0;12;34M", 0, 11), key("intermediate_byte", "\x1b[1 q", 0, 5),
        key("alt_up_rxvt", "\x1b\x1b[A", 0, 4), key("alt_left_bracket", "\x1b[", 0, 2, quiet),
        key("cut_off_sequence", "\x1b[1;5", 0, 5, quiet), key("sequence_then_next_key", "\x1b[Ax", 0, 3),
        key("control_byte_ends_sequence", "\x1b[1\x03", 0, 3), key("parameter_after_intermediate", "\x1b[ 1", 0, 3),
        // SS3, the Linux console's function keys and the 8-bit introducers.
        more("ss3_waits", "\x1bO"), key("f1_ss3", "\x1bOP", 0, 3), key("keypad_enter", "\x1bOM", 0, 3),
        key("ss3_with_modifier", "\x1bO5P", 0, 4), key("alt_shift_o", "\x1bO", 0, 2, quiet),
        more("linux_f1_waits", "\x1b[["), key("linux_f1", "\x1b[[A", 0, 4), key("linux_f5", "\x1b[[E", 0, 4),
        key("eight_bit_csi",
            "\x9b"
            "A",
            0, 2),
        key("eight_bit_ss3", "\x8fP", 0, 2),
        // UTF-8: the code point up to 255, 0 beyond; broken ones as 8-bit bytes.
        more("utf8_waits", "\xc3"), key("e_acute", "\xc3\xa9", 233, 2), key("nbsp", "\xc2\xa0", 160, 2),
        key("y_diaeresis", "\xc3\xbf", 255, 2), key("euro", "\xe2\x82\xac", 0, 3),
        key("emoji", "\xf0\x9f\x98\x80", 0, 4), more("emoji_waits", "\xf0\x9f\x98"),
        key("latin1_e_acute", "\xe9", 233, 1, quiet), key("latin1_lone_continuation", "\xa9", 169, 1),
        key("latin1_not_a_lead", "\xff", 255, 1), key("overlong_lead", "\xc0\x80", 192, 1),
        key("lead_then_ascii",
            "\xc3"
            "a",
            195, 1),
        key("surrogate_rejected", "\xed\xa0\x80", 237, 1), key("cut_off_character", "\xe2\x82", 226, 2, quiet)),
    [](const testing::TestParamInfo<decoder_case>& row) { return std::string(row.param.name); });

TEST(DecodeKey, DecidesEveryPrefixTheSameWayAsWhenBytesArriveOneByOne)
{
    const std::array sequences = {"\x1b[15;5~", "\x1b\x1b[A", "\x1b[[B", "\xf0\x9f\x98\x80", "\x1bO5P"};
    for (const std::string_view whole : sequences) {
        for (std::size_t length = 1; length < whole.size(); ++length) {
            EXPECT_FALSE(decode(whole.substr(0, length), waiting).decided) << "prefix of " << length;
        }
        const octdec::key_decision decision = decode(whole, waiting);
        EXPECT_TRUE(decision.decided);
        EXPECT_EQ(decision.used, whole.size());
    }
}

} // namespace
