// Each call the key wait makes to the terminal and to the signal machinery,
// failed once by a preloaded library (fail_terminal_call.cpp): the exit and
// the terminal's mode afterwards. An interrupted call is made again; any
// other failure of the terminal's ends the wait with 255, with the mode given
// back, unless it is the giving back itself that failed; a handler that
// cannot be installed keeps the wait from starting. These run in a PID
// namespace of their own (in_pid_namespace), where a kill() gone astray
// reaches nothing else.
#include "key_test_support.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace pty_test;

// When the failing call is made.
enum class scenario {
    key,        // in a run that ends with a key
    no_wait,    // before the wait: the run ends at once
    terminated, // in the handler of a SIGTERM sent during the wait
    stopped,    // in the handler of a SIGTSTP sent during the wait
    continued,  // in the handler of the SIGCONT after that stop
    refused,    // in the handler of a SIGTSTP that then cannot stop the program
    restopped,  // in the handler of a SIGTSTP, stopped again once continued
    let_stop,   // in the wait's own stop on a pending SIGTSTP (Linux), which then ends the wait with 255
};

// The mode once the program has ended (or while stopped, for `stopped`).
enum class mode_after { given_back, single_key };

struct fault_case {
    const char* name;
    const char* call;
    int at; // the how-manieth call of its kind
    const char* error;
    scenario when;
    bool ended_by_signal; // else it exits
    int code;             // exit status, or the signal
    mode_after mode;
    const char* typed = "a";
    int signal_number = 0; // for sigaction() and kill(): only calls for this signal count
    int ignored = 0;       // a signal ignored from the start
};

void PrintTo(const fault_case& test, std::ostream* out)
{
    *out << test.name;
}

void expect_mode(const session& run, mode_after expected)
{
    const termios now = terminal_settings(run);
    if (expected == mode_after::given_back) {
        EXPECT_TRUE(same_settings(run.initial, now)) << "the mode was not given back";
    } else {
        EXPECT_TRUE(key_test::is_single_key(now)) << "the mode was given back after all";
    }
}

class FailedTerminalCall : public testing::TestWithParam<fault_case> {};

TEST_P(FailedTerminalCall, EndsAsDocumented)
{
    const fault_case& test = GetParam();
    session run;
    launch how;
    how.input = input_from::file;
    how.input_text = "777\n";
    how.job_control = test.when == scenario::stopped || test.when == scenario::continued ||
                      test.when == scenario::refused || test.when == scenario::restopped ||
                      test.when == scenario::let_stop;
    if (test.when == scenario::let_stop && !stop_left_to_the_kernel) {
        GTEST_SKIP() << "here SIGTSTP goes through its handler";
    }
    // The stop's handler: on Linux SIGTSTP has one only where no signalfd can be made.
    if (test.when == scenario::refused || test.when == scenario::restopped) {
        how.environment.emplace_back("OCTDEC_NO_SIGNALFD=1");
    }
    if (test.signal_number != 0) {
        how.environment.push_back("OCTDEC_FAIL_SIGNAL=" + std::to_string(test.signal_number));
    }
    if (test.ignored != 0) {
        how.ignored.push_back(test.ignored);
    }
    how.environment.push_back(std::string{"OCTDEC_FAIL_CALL="} + test.call);
    how.environment.push_back("OCTDEC_FAIL_AT=" + std::to_string(test.at));
    how.environment.push_back(std::string{"OCTDEC_FAIL_ERROR="} + test.error);
    start(run, how);
    if (test.when != scenario::no_wait) {
        ASSERT_TRUE(wait_for_single_key_mode(run)) << "never waited for a key";
        ASSERT_TRUE(wait_for_sleep(run)) << "never read the key";
    }
    switch (test.when) {
    case scenario::key:
        type(run, test.typed);
        break;
    case scenario::no_wait:
        break;
    case scenario::terminated:
        ASSERT_EQ(kill(run.child, SIGTERM), 0);
        break;
    case scenario::let_stop:
        // Stopped with the mode given back, by the wait's own stop or, where
        // that failed first, once the wait has ended and put back its mask.
        ASSERT_EQ(kill(run.child, SIGTSTP), 0);
        ASSERT_EQ(wait_for_stop(run), SIGTSTP);
        expect_mode(run, mode_after::given_back);
        ASSERT_EQ(kill(run.child, SIGCONT), 0);
        break;
    case scenario::refused:
        ASSERT_EQ(kill(run.child, SIGTSTP), 0);
        ASSERT_TRUE(wait_for_sleep(run, SIGTSTP)) << "did not go on waiting";
        ASSERT_TRUE(wait_for_single_key_mode(run)) << "not in single-key mode again";
        type(run, test.typed);
        break;
    case scenario::restopped:
        for (int stop = 1; stop <= 2; ++stop) {
            ASSERT_TRUE(wait_for_sleep(run, SIGCONT)) << "not waiting before stop " << stop;
            ASSERT_EQ(kill(run.child, SIGTSTP), 0);
            ASSERT_EQ(wait_for_stop(run), SIGTSTP) << "stop " << stop;
            expect_mode(run, mode_after::given_back);
            ASSERT_EQ(kill(run.child, SIGCONT), 0);
        }
        type(run, test.typed);
        break;
    case scenario::stopped:
    case scenario::continued:
        ASSERT_EQ(kill(run.child, SIGTSTP), 0);
        ASSERT_EQ(wait_for_stop(run), SIGTSTP);
        expect_mode(run, test.when == scenario::stopped ? test.mode : mode_after::given_back);
        ASSERT_EQ(kill(run.child, SIGCONT), 0);
        if (test.typed[1] == '\0') {
            ASSERT_TRUE(wait_for_single_key_mode(run)) << "not in single-key mode again";
        }
        type(run, test.typed);
        break;
    }
    const std::optional<exit_result> result = wait_for_exit(run);
    ASSERT_TRUE(result.has_value()) << "the program did not end";
    EXPECT_EQ(!result->exited, test.ended_by_signal) << (result->exited ? "exited" : "ended by signal");
    EXPECT_EQ(result->code, test.code);
    expect_mode(run, test.when == scenario::stopped ? mode_after::given_back : test.mode);
}

// A SIGCONT that comes while the stop's handler gives the mode back, right
// behind the SIGTSTP, as a supervisor may send them: the stop is then over
// before it began, and the program goes on waiting in its mode instead of
// staying stopped with no one left to continue it. The preloaded library
// holds the handler inside the giving back (the second tcsetattr()) until
// the SIGCONT has been sent.
TEST(StopAndContinue, ASIGCONTWhileTheModeIsGivenBackIsNotLost)
{
    std::string directory = "/tmp/octdec-pause-XXXXXX";
    ASSERT_NE(mkdtemp(directory.data()), nullptr);
    const std::string release = directory + "/release";
    const std::string paused = release + ".paused";
    session run;
    launch how;
    how.input = input_from::file;
    how.input_text = "777\n";
    how.job_control = true;
    how.environment.emplace_back("OCTDEC_PAUSE_AT=2");
    how.environment.push_back("OCTDEC_PAUSE_FILE=" + release);
    start(run, how);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "never waited for a key";
    ASSERT_TRUE(wait_for_sleep(run)) << "never read the key";
    ASSERT_EQ(kill(run.child, SIGTSTP), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (access(paused.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        drain_screen(run, std::chrono::milliseconds{1});
    }
    ASSERT_EQ(access(paused.c_str(), F_OK), 0) << "the handler never gave the mode back";
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    const int released = open(release.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(released, 0);
    close(released);
    EXPECT_TRUE(wait_for_single_key_mode(run)) << "stayed stopped, or not in single-key mode again";
    type(run, "w");
    expect_exit(run, 119);
    EXPECT_TRUE(same_settings(run.initial, terminal_settings(run))) << "the mode was not given back";
    unlink(paused.c_str());
    unlink(release.c_str());
    rmdir(directory.c_str());
}

using enum scenario;
using enum mode_after;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedTerminalCall,
    testing::Values(
        fault_case{"open_EINTR",                 "open",      1, "EINTR", key,        false, 97,      given_back},
        fault_case{"open_EIO",                   "open",      1, "EIO",   no_wait,    false, 255,     given_back},
        fault_case{"mode_read_EINTR",            "tcgetattr", 1, "EINTR", key,        false, 97,      given_back},
        fault_case{"mode_read_EIO",              "tcgetattr", 1, "EIO",   no_wait,    false, 255,     given_back},
        fault_case{"set_EINTR",                  "tcsetattr", 1, "EINTR", key,        false, 97,      given_back},
        fault_case{"set_EIO",                    "tcsetattr", 1, "EIO",   no_wait,    false, 255,     given_back},
        fault_case{"check_EINTR",                "tcgetattr", 2, "EINTR", key,        false, 97,      given_back},
        fault_case{"check_EIO",                  "tcgetattr", 2, "EIO",   no_wait,    false, 255,     given_back},
        fault_case{"key_read_EINTR",             "read",      1, "EINTR", key,        false, 97,      given_back},
        fault_case{"key_read_EIO",               "read",      1, "EIO",   key,        false, 255,     given_back},
        fault_case{"restore_EINTR",              "tcsetattr", 2, "EINTR", key,        false, 97,      given_back},
        fault_case{"restore_EIO",                "tcsetattr", 2, "EIO",   key,        false, 255,     single_key},
        fault_case{"terminated_mode_read_EINTR", "tcgetattr", 3, "EINTR", terminated, true,  SIGTERM, given_back},
        fault_case{"terminated_mode_read_EIO",   "tcgetattr", 3, "EIO",   terminated, true,  SIGTERM, given_back},
        fault_case{"terminated_restore_EINTR",   "tcsetattr", 2, "EINTR", terminated, true,  SIGTERM, given_back},
        fault_case{"terminated_restore_EIO",     "tcsetattr", 2, "EIO",   terminated, true,  SIGTERM, single_key},
        fault_case{"stopped_mode_read_EINTR",    "tcgetattr", 3, "EINTR", stopped,    false, 97,      given_back},
        fault_case{"stopped_mode_read_EIO",      "tcgetattr", 3, "EIO",   stopped,    false, 97,      given_back},
        fault_case{"stopped_restore_EINTR",      "tcsetattr", 2, "EINTR", stopped,    false, 97,      given_back},
        fault_case{"stopped_restore_EIO",        "tcsetattr", 2, "EIO",   stopped,    false, 97,      single_key},
        fault_case{"continued_mode_read_EINTR",  "tcgetattr", 4, "EINTR", continued,  false, 97,      given_back},
        fault_case{"continued_mode_read_EIO",    "tcgetattr", 4, "EIO",   continued,  false, 97,      given_back},
        fault_case{"continued_set_EINTR",        "tcsetattr", 3, "EINTR", continued,  false, 97,      given_back},
        // The wait goes on in the normal mode: the key is read once Enter ends the line.
        fault_case{"continued_set_EIO",          "tcsetattr", 3, "EIO",   continued,  false, 97,      given_back, "a\r"},
        fault_case{"continued_foreground_check_EINTR", "tcgetpgrp", 1, "EINTR", continued, false, 97,     given_back},
        // Not known to be in the foreground: the mode is left alone, and the key read once Enter ends the line.
        fault_case{"continued_foreground_check_EIO",   "tcgetpgrp", 1, "EIO",   continued, false, 97,     given_back, "a\r"},
        // A handler that cannot be installed: the wait does not start.
        fault_case{"install_first_EINVAL",       "sigaction", 1, "EINVAL", no_wait,   false, 255,     given_back, "a", SIGHUP},
        fault_case{"install_continue_EINVAL",    "sigaction", 1, "EINVAL", no_wait,   false, 255,     given_back, "a", SIGCONT},
        fault_case{"put_back_ignored_EINVAL",    "sigaction", 2, "EINVAL", no_wait,   false, 255,     given_back, "a", SIGHUP, SIGHUP},
        fault_case{"install_block_EINVAL",       "sigprocmask", 1, "EINVAL", no_wait, false, 255,     given_back},
        fault_case{"install_unblock_EINVAL",     "sigprocmask", 2, "EINVAL", no_wait, false, 255,     given_back},
        // getpid() cannot fail; were it to, no handler may send kill(-1).
        fault_case{"own_pid_below_1",            "getpid",    1, "EINVAL", no_wait,    false, 255,     given_back},
        // The signal mask around the giving back: the key is not vouched for.
        fault_case{"restore_block_EINVAL",       "sigprocmask", 3, "EINVAL", key,     false, 255,     given_back},
        fault_case{"restore_unblock_EINVAL",     "sigprocmask", 4, "EINVAL", key,     false, 255,     given_back},
        // The mask around the wait's own stop (Linux): the wait ends rather than wake on the stop for ever.
        fault_case{"let_stop_block_EINVAL",      "sigprocmask", 3, "EINVAL", let_stop, false, 255,    given_back},
        fault_case{"let_stop_unblock_EINVAL",    "sigprocmask", 4, "EINVAL", let_stop, false, 255,    given_back},
        fault_case{"let_stop_block_again_EINVAL", "sigprocmask", 5, "EINVAL", let_stop, false, 255,   given_back},
        fault_case{"let_stop_mask_of_wait_EINVAL", "sigprocmask", 6, "EINVAL", let_stop, false, 255,  given_back},
        // The handler's own kill() refused: the program ends all the same.
        fault_case{"terminated_kill_EPERM",      "kill",      1, "EPERM", terminated, false, 255,     given_back, "a", SIGTERM},
        fault_case{"terminated_default_EINVAL",  "sigaction", 2, "EINVAL", terminated, false, 255,    given_back, "a", SIGTERM},
        // The stop cannot be sent: the wait goes on in its mode, as where nothing can stop it.
        fault_case{"refused_kill_EPERM",         "kill",      1, "EPERM", refused,    false, 97,      given_back, "a", SIGTSTP},
        // Its handler cannot be put back after a stop: the wait goes on in the normal mode, so that the
        // next stop, acting by default, finds the mode given back.
        fault_case{"restopped_reinstall_EINVAL", "sigaction", 3, "EINVAL", restopped, false, 97,      given_back, "a\r", SIGTSTP}),
    [](const testing::TestParamInfo<fault_case>& row) { return std::string(row.param.name); });

// Where the system has real-time signals (macOS has none): one that the
// system keeps for itself (valgrind, an emulator) is left to it.
#ifdef SIGRTMAX
INSTANTIATE_TEST_SUITE_P(
    RealTimeFaults, FailedTerminalCall,
    testing::Values(
        fault_case{"install_real_time_EINVAL",   "sigaction", 1, "EINVAL", key,       false, 97,      given_back, "a", SIGRTMAX}),
    [](const testing::TestParamInfo<fault_case>& row) { return std::string(row.param.name); });
#endif
// clang-format on

} // namespace
