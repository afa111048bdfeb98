#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The whole program, as built for this machine, on words whose values depend
// on the signedness of char, on byte order and on 32-bit wrapping: a build
// for another CPU must print exactly the same.
namespace {

using namespace pty_test;

struct word_case {
    const char* name;
    std::string input;
    const char* shown;
};

void PrintTo(const word_case& test, std::ostream* out)
{
    *out << test.name;
}

class WordValue : public testing::TestWithParam<word_case> {};

TEST_P(WordValue, IsPrintedTheSameOnEveryMachine)
{
    const word_case& test = GetParam();
    session run;
    launch how;
    how.input = input_from::file;
    how.input_text = test.input;
    how.output = output_to::file;
    how.controlling_terminal = false;
    start(run, how);
    const std::optional<exit_result> result = wait_for_exit(run);
    ASSERT_TRUE(result.has_value()) << "the program did not end";
    EXPECT_TRUE(result->exited && result->code == 255) << result->exited << " " << result->code;
    EXPECT_EQ(read_file(run.output_file), std::string{"enter number in base 8: \nnumber in base 10 is :"} + test.shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Words, WordValue, testing::Values(
    word_case{"octal_777", "777\n", "511"},
    word_case{"largest", "17777777777\n", "2147483647"},
    word_case{"wraps_to_smallest", "20000000000\n", "-2147483648"},
    word_case{"wraps_to_minus_one", "37777777777\n", "-1"},
    word_case{"minus_sign_counts", "-1\n", "-23"},
    word_case{"letter", "a\n", "49"},
    word_case{"byte_255_is_minus_1", "\xff\n", "-49"},
    word_case{"two_bytes_128", "\x80\x80\n", "-1584"},
    word_case{"latin1_word", "\xe9t\xe9\n", "-4071"}),
    [](const testing::TestParamInfo<word_case>& row) { return std::string(row.param.name); });
// clang-format on

} // namespace
