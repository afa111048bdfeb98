#include "token.hpp"

#include "octal_value.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

// The input as the pieces that successive reads return; an empty piece
// stands for a read error, after which nothing more is read.
struct token_case {
    const char* name;
    std::vector<std::string> pieces;
    std::string token;
    // Bytes of the last piece read that the token did not take, counting the separator that ended
    // it: "17 25\n" leaves " 25\n", so 4.
    std::size_t unused;
    // Includes the read that reports the end or an error: "123" with no newline takes 2.
    std::size_t reads;
};

struct piece_source {
    const std::vector<std::string>* pieces = nullptr;
    std::size_t next = 0;
    std::size_t calls = 0;

    std::ptrdiff_t operator()(std::span<char> buffer)
    {
        ++calls;
        if (next == pieces->size()) {
            return 0;
        }
        const std::string& piece = (*pieces)[next++];
        if (piece.empty()) {
            return -1;
        }
        // `copy` stops at the buffer's end but the full piece size is returned, so a piece must be
        // no longer than the buffer.
        piece.copy(buffer.data(), buffer.size());
        return static_cast<std::ptrdiff_t>(piece.size());
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `token_case`.
void PrintTo(const token_case& test, std::ostream* out)
{
    *out << test.name;
}

class ReadToken : public testing::TestWithParam<token_case> {};

TEST_P(ReadToken, TakesTheFirstWordAndLeavesTheRest)
{
    const token_case& test = GetParam();
    octdec::token_scan scan;
    piece_source source{&test.pieces};
    const octdec::token_read result = octdec::read_token(scan, source);

    EXPECT_EQ(octdec::token_text(scan), test.token);
    EXPECT_EQ(result.unused, test.unused);
    EXPECT_EQ(source.calls, test.reads) << "reads made";
    EXPECT_EQ(scan.text[scan.length], '\0');
    EXPECT_EQ(scan.text.back(), '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadToken,
    testing::Values(token_case{"plain_line", {"777\n"}, "777", 1, 1},
                    // "17 25": the second number is left, and never read as a key.
                    token_case{"second_word_left", {"17 25\n"}, "17", 4, 1},
                    token_case{"all_six_separators", {" \t\n\v\f\r0017\t"}, "0017", 1, 1},
                    token_case{"blank_lines_first", {"\n", "   \n", "  7 8\n"}, "7", 3, 3},
                    // 0x1C..0x1F, 0x85 and 0xA0 are white space to some locales, not here.
                    token_case{"other_controls_are_characters",
                               {"\x1c\x85\xa0"
                                "1 "},
                               "\x1c\x85\xa0"
                               "1",
                               1,
                               1},
                    token_case{"word_split_across_reads", {"12", "34", "5\n"}, "12345", 1, 3},
                    token_case{"word_ends_at_end_of_input", {"123"}, "123", 0, 2},
                    token_case{"eleven_characters_fit", {"17777777777\n"}, "17777777777", 1, 1},
                    token_case{"longer_word_gives_its_first_eleven", {"123456701234567\n"}, "12345670123", 5, 1},
                    token_case{"long_word_over_several_reads", {"1234567", "0123", "4567"}, "12345670123", 4, 3},
                    token_case{"zero_byte_ends_the_word",
                               {"12\0"s
                                "34\n"},
                               "12",
                               4,
                               1},
                    token_case{"zero_byte_first_gives_empty_token",
                               {"  \0"s
                                "5"},
                               "",
                               2,
                               1},
                    // A terminal gives a whole line to one read (at most 4096
                    // bytes); what follows the word on it goes with it.
                    token_case{
                        "longest_terminal_line_in_one_read", {"17 " + std::string(4092, 'x') + "\n"}, "17", 4094, 1},
                    token_case{"empty_input", {}, "", 0, 1}, token_case{"only_white_space", {" \n", "\t"}, "", 0, 3},
                    token_case{"read_error_before_word", {""}, "", 0, 1},
                    token_case{"read_error_inside_word", {"12", ""}, "12", 0, 2}),
    [](const testing::TestParamInfo<token_case>& row) { return std::string(row.param.name); });

TEST(ScanToken, ContinuesAcrossPiecesAndStopsTakingOnceFinished)
{
    octdec::token_scan scan;
    // The count taken includes skipped blanks: two spaces and the 4.
    EXPECT_EQ(octdec::scan_token(scan, std::span<const char>{"  4", 3}), 3U);
    EXPECT_FALSE(scan.finished);
    // The space ends the word but is not counted as taken.
    EXPECT_EQ(octdec::scan_token(scan, std::span<const char>{"2 x", 3}), 1U);
    EXPECT_TRUE(scan.finished);
    EXPECT_EQ(octdec::scan_token(scan, std::span<const char>{"9", 1}), 0U);
    EXPECT_EQ(octdec::token_text(scan), "42");
}

// The value is that of the word as read: a zero byte has ended it.
TEST(WordValue, IsThatOfTheBytesBeforeAZeroByte)
{
    const std::vector<std::string> pieces{"12\0"
                                          "7\n"s};
    piece_source source{&pieces};
    octdec::token_scan scan;
    octdec::read_token(scan, source);
    EXPECT_EQ(octdec::octal_value(octdec::token_text(scan)), 10);
}

} // namespace
