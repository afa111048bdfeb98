// A signal that comes between the bytes of one key, through the real
// terminal: the gap after a key's byte runs from that byte, so a signal in
// it neither ends the key early (Esc, with the rest of the key left for the
// shell) nor lengthens the gap (the next key's bytes taken into this one).
#include "key_test_support.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <vector>

namespace {

using namespace pty_test;
using clock_type = std::chrono::steady_clock;
using key_test::pause_for;

struct gap_signal_case {
    const char* name;
    int signal_number;
    bool ignored_from_start; // set to SIG_IGN before the program starts
};

void PrintTo(const gap_signal_case& test, std::ostream* out)
{
    *out << test.name;
}

launch waiting_for_key(const gap_signal_case& test)
{
    launch how;
    how.input = input_from::file;
    how.input_text = "777\n";
    if (test.ignored_from_start) {
        how.ignored.push_back(test.signal_number);
    }
    return how;
}

void start_waiting(session& run, const launch& how)
{
    start(run, how);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "never waited for a key; screen: " << run.screen;
    ASSERT_TRUE(wait_for_sleep(run)) << "never slept in its wait";
}

// Bytes typed that the program has not read yet.
int waiting_bytes(const session& run)
{
    int count = -1;
    return ioctl(run.terminal, FIONREAD, &count) == 0 ? count : -1;
}

class SignalWithinKey : public testing::TestWithParam<gap_signal_case> {};

// Esc, the signal 10 ms later, `[A` 10 ms after that: Up, whole. Where the
// machine is too busy for the three to fall within the gap (or the Esc is
// not read before the signal), the try does not count and another is made.
TEST_P(SignalWithinKey, NeitherEndsTheKeyEarly)
{
    const gap_signal_case& test = GetParam();
    constexpr int tries = 10;
    constexpr std::chrono::milliseconds within_the_gap{
        35}; // from the Esc typed to `[A` typed, well inside the 50 ms gap
    for (int attempt = 0; attempt < tries; ++attempt) {
        session run;
        start_waiting(run, waiting_for_key(test));
        if (HasFatalFailure()) {
            return;
        }
        type(run, "\x1b");
        const auto typed = clock_type::now();
        pause_for(10ms);
        if (waiting_bytes(run) != 0) {
            continue; // the Esc not read yet: the signal would come before the key
        }
        ASSERT_EQ(kill(run.child, test.signal_number), 0);
        pause_for(10ms);
        if (clock_type::now() - typed > within_the_gap) {
            continue;
        }
        type(run, "[A");
        expect_exit(run, 0);
        expect_mode_given_back(run);
        EXPECT_EQ(unread_input(run), "") << "the key's bytes were left for the next reader";
        return;
    }
    GTEST_SKIP() << "the machine was too busy to type a key's bytes 10 ms apart in " << tries << " tries";
}

// Esc, then the signal every 10 ms for three times the gap, then `[A`: the
// gap ended 50 ms after the Esc, so the key is Esc and `[A` stays unread.
TEST_P(SignalWithinKey, NorLengthensTheGap)
{
    const gap_signal_case& test = GetParam();
    session run;
    start_waiting(run, waiting_for_key(test));
    type(run, "\x1b");
    const auto typed = clock_type::now();
    constexpr std::chrono::milliseconds three_gaps{150};
    while (clock_type::now() - typed < three_gaps) {
        pause_for(10ms);
        // Once the program has ended the signal finds no process (or a zombie): no matter.
        (void)kill(run.child, test.signal_number);
    }
    type(run, "[A");
    expect_exit(run, 27);
    expect_mode_given_back(run);
    EXPECT_EQ(unread_input(run), "[A");
}

INSTANTIATE_TEST_SUITE_P(ThroughTheTerminal, SignalWithinKey,
                         testing::Values(gap_signal_case{"ContinueSignal", SIGCONT, false},
                                         gap_signal_case{"WindowChange", SIGWINCH, false},
                                         gap_signal_case{"IgnoredUserSignal", SIGUSR1, true}),
                         [](const testing::TestParamInfo<gap_signal_case>& row) {
                             return std::string{row.param.name};
                         });

} // namespace
