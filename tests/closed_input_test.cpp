// Standard input closed (`octdec <&-`): the word's read finds no input, and
// the terminal the wait opens becomes descriptor 0. The wait must treat it
// as any other: an ending signal gives its mode back and ends the program by
// that signal; a stop gives it back and the continue sets it again.
#include "key_test_support.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace pty_test;

launch with_input_closed()
{
    launch how;
    how.input = input_from::closed;
    return how;
}

void start_waiting(session& run, const launch& how)
{
    start(run, how);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "never waited for a key; screen: " << run.screen;
    ASSERT_TRUE(wait_for_sleep(run)) << "never slept in its wait";
}

TEST(ClosedInput, TheKeyEndsTheWait)
{
    session run;
    start_waiting(run, with_input_closed());
    type(run, "a");
    expect_exit(run, 97);
    expect_mode_given_back(run);
}

struct ending_case {
    const char* name;
    int signal_number;
};

void PrintTo(const ending_case& test, std::ostream* out)
{
    *out << test.name;
}

class ClosedInputEndingSignal : public testing::TestWithParam<ending_case> {};

TEST_P(ClosedInputEndingSignal, GivesTheModeBackAndEndsByThatSignal)
{
    const ending_case& test = GetParam();
    session run;
    start_waiting(run, with_input_closed());
    ASSERT_EQ(kill(run.child, test.signal_number), 0);
    expect_ended_by(run, test.signal_number);
    expect_mode_given_back(run);
}

INSTANTIATE_TEST_SUITE_P(Signals, ClosedInputEndingSignal,
                         testing::Values(ending_case{"TERM", SIGTERM}, ending_case{"INT", SIGINT},
                                         ending_case{"HUP", SIGHUP}),
                         [](const testing::TestParamInfo<ending_case>& row) { return std::string{row.param.name}; });

// Under job control: the stop gives the mode back, the continue in the
// foreground sets it again, and the key still ends the wait.
TEST(ClosedInput, AStopGivesTheModeBackAndTheContinueSetsItAgain)
{
    session run;
    launch how = with_input_closed();
    how.job_control = true;
    start_waiting(run, how);
    ASSERT_EQ(kill(run.child, SIGTSTP), 0);
    const std::optional<int> stopped = wait_for_stop(run);
    ASSERT_TRUE(stopped.has_value()) << "did not stop";
    EXPECT_EQ(*stopped, SIGTSTP);
    expect_mode_given_back(run);
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "the mode was not set again";
    ASSERT_TRUE(wait_for_sleep(run)) << "never slept in its wait again";
    type(run, "a");
    expect_exit(run, 97);
    expect_mode_given_back(run);
}

} // namespace
