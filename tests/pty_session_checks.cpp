#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

// The parts of the harness that fail the current test when the system does.
namespace pty_test {

void start(session& run, const launch& how, void (*adjust)(termios&))
{
    const std::string failure = start_program(run, how, adjust);
    ASSERT_TRUE(failure.empty()) << failure;
}

void type(session& run, std::string_view bytes)
{
    ASSERT_TRUE(type_bytes(run, bytes)) << std::strerror(errno);
}

termios terminal_settings(const session& run)
{
    termios settings{};
    EXPECT_TRUE(read_settings(run, settings)) << std::strerror(errno);
    return settings;
}

void expect_exit(session& run, int code)
{
    const std::optional<exit_result> result = wait_for_exit(run);
    ASSERT_TRUE(result.has_value()) << "the program did not end";
    EXPECT_TRUE(result->exited) << "ended by signal " << result->code;
    EXPECT_EQ(result->code, code);
}

void expect_ended_by(session& run, int signal_number)
{
    const std::optional<exit_result> result = wait_for_exit(run);
    ASSERT_TRUE(result.has_value()) << "the program did not end";
    EXPECT_FALSE(result->exited) << "exited with " << result->code;
    EXPECT_EQ(result->code, signal_number);
}

void expect_mode_given_back(const session& run)
{
    EXPECT_TRUE(same_settings(run.initial, terminal_settings(run))) << "the mode was not given back";
}

} // namespace pty_test
