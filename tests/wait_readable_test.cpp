#include "wait_readable_posix.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <unistd.h>

// The wait between a key's bytes on a real pseudo-terminal: what each state
// of the terminal gives, including the ones that poll() alone does not
// report as a byte (a hang-up, a descriptor that is not open).
namespace {

using namespace std::chrono_literals;
using octdec::readiness;

enum class terminal_state { byte_typed, nothing_typed, hung_up, not_open };

struct arrival_case {
    const char* name;
    terminal_state state;
    readiness expected;
    // Long where the answer must come at once, so that a slow machine
    // cannot turn it into `quiet`.
    std::chrono::milliseconds gap = 10s;
};

void PrintTo(const arrival_case& test, std::ostream* out)
{
    *out << test.name;
}

class WaitReadable : public testing::TestWithParam<arrival_case> {};

// Both sides of a fresh pseudo-terminal, closed at the end of the test.
struct pseudo_terminal {
    int master = -1;
    int terminal = -1;

    pseudo_terminal() = default;
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;
    pseudo_terminal(pseudo_terminal&&) = delete;
    pseudo_terminal& operator=(pseudo_terminal&&) = delete;
    ~pseudo_terminal()
    {
        for (const int descriptor : {master, terminal}) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
    }
};

void close_side(int& descriptor)
{
    close(descriptor);
    descriptor = -1;
}

TEST_P(WaitReadable, TellsWhatTheTerminalHas)
{
    const arrival_case& test = GetParam();
    pseudo_terminal pty;
    pty.master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty.master, 0);
    ASSERT_EQ(grantpt(pty.master), 0);
    ASSERT_EQ(unlockpt(pty.master), 0);
    const char* name = ptsname(pty.master);
    ASSERT_NE(name, nullptr);
    pty.terminal = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(pty.terminal, 0);

    const int waited_on = pty.terminal;
    switch (test.state) {
    case terminal_state::byte_typed:
        ASSERT_EQ(write(pty.master, "\n", 1), 1);
        break;
    case terminal_state::nothing_typed:
        break;
    case terminal_state::hung_up:
        close_side(pty.master);
        break;
    case terminal_state::not_open:
        // poll() answers POLLNVAL for it, as macOS's does for any terminal.
        close_side(pty.terminal);
        break;
    }
    EXPECT_EQ(octdec::wait_readable(waited_on, test.gap), test.expected);
}

std::string name_of(const testing::TestParamInfo<arrival_case>& row)
{
    return row.param.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(States, WaitReadable, testing::Values(
    arrival_case{"byte_typed", terminal_state::byte_typed, readiness::readable},
    arrival_case{"nothing_typed", terminal_state::nothing_typed, readiness::timed_out, 20ms},
    arrival_case{"hung_up", terminal_state::hung_up, readiness::hung_up},
    arrival_case{"not_open", terminal_state::not_open, readiness::failed}),
    name_of);
// clang-format on

} // namespace
