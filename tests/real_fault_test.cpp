// A fault in the program itself during the wait, raised by a test-only build
// of it (fault_on_key.cpp) when a key is read: the mode is given back, and
// the program ends by that signal.
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace pty_test;

struct fault_case {
    const char* name;
    const char* key;
    int signal_number;
};

void PrintTo(const fault_case& test, std::ostream* out)
{
    *out << test.name;
}

class RealFault : public testing::TestWithParam<fault_case> {};

TEST_P(RealFault, GivesTheModeBackAndEndsTheProgramByThatSignal)
{
    const fault_case& test = GetParam();
    // This build is the program under test, whichever other one OCTDEC_PROGRAM names.
    unsetenv("OCTDEC_PROGRAM");
    session run;
    launch how;
    how.input = input_from::file;
    how.input_text = "777\n";
    // AddressSanitizer's handlers would report these instead of letting them act.
    how.environment.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
    start(run, how);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "never waited for a key";
    type(run, test.key);
    const std::optional<exit_result> result = wait_for_exit(run);
    ASSERT_TRUE(result.has_value()) << "the program did not end";
    if (result->exited && result->code == static_cast<unsigned char>(test.key[0])) {
        GTEST_SKIP() << "this CPU raises no such fault here";
    }
    EXPECT_FALSE(result->exited) << "exited with " << result->code;
    EXPECT_EQ(result->code, test.signal_number);
    expect_mode_given_back(run);
}

INSTANTIATE_TEST_SUITE_P(Faults, RealFault,
                         testing::Values(fault_case{"SEGV", "s", SIGSEGV}, fault_case{"BUS", "b", SIGBUS},
                                         fault_case{"ILL", "i", SIGILL}, fault_case{"FPE", "f", SIGFPE}),
                         [](const testing::TestParamInfo<fault_case>& row) { return std::string(row.param.name); });

} // namespace
