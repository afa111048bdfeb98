// Each call the key wait makes to the terminal and to the signal machinery,
// named by its role and failed once by a preloaded library
// (fail_terminal_call.cpp): the exit and the terminal's mode afterwards. An
// interrupted call is made again; any other failure of the terminal's ends
// the wait with 255, with the mode given back, unless it is the giving back
// itself that failed; signals that cannot be armed keep the wait from
// starting. These run in a PID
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
    terminated, // on a SIGTERM sent during the wait
    faulted,    // in the handler of a SIGSEGV sent during the wait
    stopped,    // on a SIGTSTP sent during the wait
    continued,  // on the SIGCONT after that stop
    let_stop,   // in letting a SIGTSTP act, which then ends the wait with 255
    hung_up,    // once the terminal has hung up during the wait (SIGHUP ignored)
};

// The mode once the program has ended (or while stopped, for `stopped`);
// a terminal that has hung up has none left to tell.
enum class mode_after { given_back, single_key, terminal_gone };

struct fault_case {
    const char* name;
    const char* role; // as fail_terminal_call.cpp names them
    int at;           // the how-manieth call in that role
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
    if (expected == mode_after::terminal_gone) {
        return;
    }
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
    how.job_control =
        test.when == scenario::stopped || test.when == scenario::continued || test.when == scenario::let_stop;
    if (test.signal_number != 0) {
        how.environment.push_back("OCTDEC_FAIL_SIGNAL=" + std::to_string(test.signal_number));
    }
    if (test.ignored != 0) {
        how.ignored.push_back(test.ignored);
    }
    // AddressSanitizer would put its own handlers over a fault ignored at the
    // start, and the rows that ignore one would then test nothing.
    how.environment.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
    how.environment.push_back(std::string{"OCTDEC_FAIL_ROLE="} + test.role);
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
    case scenario::faulted:
        ASSERT_EQ(kill(run.child, SIGSEGV), 0);
        break;
    case scenario::let_stop:
        // Stopped with the mode given back, by the wait's own stop or, where
        // that failed first, once the wait has ended and put back its mask.
        ASSERT_EQ(kill(run.child, SIGTSTP), 0);
        ASSERT_EQ(wait_for_stop(run), SIGTSTP);
        expect_mode(run, mode_after::given_back);
        ASSERT_EQ(kill(run.child, SIGCONT), 0);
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
    case scenario::hung_up:
        close(run.master); // the master's last close hangs the terminal up
        run.master = -1;
        break;
    }
    const std::optional<exit_result> result = wait_for_exit(run);
    ASSERT_TRUE(result.has_value()) << "the program did not end";
    EXPECT_EQ(!result->exited, test.ended_by_signal) << (result->exited ? "exited" : "ended by signal");
    EXPECT_EQ(result->code, test.code);
    expect_mode(run, test.when == scenario::stopped ? mode_after::given_back : test.mode);
}

// A call of the program's that the preloaded library holds at its role,
// once it has been made, until the test releases it: the library shows the
// hold by a file of its own beside the release file.
struct held_call {
    std::string directory = "/tmp/octdec-pause-XXXXXX";
    std::string release;
    std::string paused;
};

bool hold_call(held_call& held, launch& how, const char* role)
{
    if (mkdtemp(held.directory.data()) == nullptr) {
        return false;
    }
    held.release = held.directory + "/release";
    held.paused = held.release + ".paused";
    how.environment.push_back(std::string{"OCTDEC_PAUSE_ROLE="} + role);
    how.environment.push_back("OCTDEC_PAUSE_FILE=" + held.release);
    return true;
}

bool wait_until_held(session& run, const held_call& held)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{10};
    while (access(held.paused.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        drain_screen(run, std::chrono::milliseconds{1});
    }
    return access(held.paused.c_str(), F_OK) == 0;
}

bool release_call(const held_call& held)
{
    const int released = open(held.release.c_str(), O_WRONLY | O_CREAT, 0600);
    return released >= 0 && close(released) == 0;
}

void remove_hold(const held_call& held)
{
    unlink(held.paused.c_str());
    unlink(held.release.c_str());
    rmdir(held.directory.c_str());
}

// A SIGCONT that comes while a stop gives the mode back, right behind the
// SIGTSTP, as a supervisor may send them: the stop is then over before it
// began, and the program goes on waiting in its mode instead of staying
// stopped with no one left to continue it. The preloaded library holds the
// giving back until the SIGCONT has been sent.
TEST(StopAndContinue, ASIGCONTWhileTheModeIsGivenBackIsNotLost)
{
    session run;
    launch how;
    how.input = input_from::file;
    how.input_text = "777\n";
    how.job_control = true;
    held_call held;
    ASSERT_TRUE(hold_call(held, how, "restore"));
    start(run, how);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "never waited for a key";
    ASSERT_TRUE(wait_for_sleep(run)) << "never read the key";
    ASSERT_EQ(kill(run.child, SIGTSTP), 0);
    ASSERT_TRUE(wait_until_held(run, held)) << "the stop never gave the mode back";
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    ASSERT_TRUE(release_call(held));
    EXPECT_TRUE(wait_for_single_key_mode(run)) << "stayed stopped, or not in single-key mode again";
    type(run, "w");
    expect_exit(run, 119);
    expect_mode_given_back(run);
    remove_hold(held);
}

// A run with the number from a file, held in its first read-back of the
// mode it set; under job control, its foreground can be taken away.
void start_held_at_check(session& run, held_call& held, bool job_control = false)
{
    launch how;
    how.input = input_from::file;
    how.input_text = "777\n";
    how.job_control = job_control;
    ASSERT_TRUE(hold_call(held, how, "check"));
    start(run, how);
    ASSERT_TRUE(wait_until_held(run, held)) << "the wait never checked its mode";
}

// SIGSTOP, which no program can hold, stops the wait between its set and
// its check, and the shell puts its own mode on the terminal meanwhile, as
// bash does for a stopped job: after the continue the wait takes the mode
// found for the one to give back, instead of for a reset that ends it, and
// waits for the key in its own. Continued in the background (`bg`), it
// leaves the foreground's mode alone and stops on its first read (SIGTTIN)
// until it is brought back. The parameter: continued in the background.
class StopBeforeTheCheck : public testing::TestWithParam<bool> {};

TEST_P(StopBeforeTheCheck, KeepsTheWait)
{
    const bool in_background = GetParam();
    session run;
    held_call held;
    start_held_at_check(run, held, in_background);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(kill(run.child, SIGSTOP), 0);
    ASSERT_EQ(wait_for_stop(run), SIGSTOP);
    ASSERT_EQ(tcsetattr(run.terminal, TCSANOW, &run.initial), 0);
    if (in_background) {
        ASSERT_TRUE(move_to_background(run));
    }
    ASSERT_TRUE(release_call(held));
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    if (in_background) {
        EXPECT_EQ(wait_for_stop(run), SIGTTIN);
        EXPECT_TRUE(same_settings(run.initial, terminal_settings(run))) << "the foreground's mode was changed";
        ASSERT_TRUE(move_to_foreground(run));
        ASSERT_EQ(kill(run.child, SIGCONT), 0);
    }
    EXPECT_TRUE(wait_for_single_key_mode(run)) << "ended, or not in single-key mode again";
    type(run, "f");
    expect_exit(run, 102);
    expect_mode_given_back(run);
    remove_hold(held);
}

INSTANTIATE_TEST_SUITE_P(StopAndContinue, StopBeforeTheCheck, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? "ContinuedInTheBackground" : "ContinuedInTheForeground";
                         });

// Another program resets the mode between the wait's set and its check:
// the check finds it, and the wait ends with 255 rather than wait in a mode
// that shows each key and holds it until Enter.
TEST(ModeCheck, AModeResetRightAfterTheSetEndsTheWait)
{
    session run;
    held_call held;
    start_held_at_check(run, held);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(tcsetattr(run.terminal, TCSANOW, &run.initial), 0);
    ASSERT_TRUE(release_call(held));
    expect_exit(run, 255);
    expect_mode_given_back(run);
    remove_hold(held);
}

using enum scenario;
using enum mode_after;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedTerminalCall,
    testing::Values(
        fault_case{"open_EINTR",                 "open",        1, "EINTR",  key,        false, 97,      given_back},
        fault_case{"open_EIO",                   "open",        1, "EIO",    no_wait,    false, 255,     given_back},
        fault_case{"mode_read_EINTR",            "read_mode",   1, "EINTR",  key,        false, 97,      given_back},
        fault_case{"mode_read_EIO",              "read_mode",   1, "EIO",    no_wait,    false, 255,     given_back},
        // The mode found, set as it is before anything is held, so that a background start stops there.
        fault_case{"probe_EINTR",                "probe",       1, "EINTR",  key,        false, 97,      given_back},
        fault_case{"probe_EIO",                  "probe",       1, "EIO",    no_wait,    false, 255,     given_back},
        fault_case{"set_EINTR",                  "set",         1, "EINTR",  key,        false, 97,      given_back},
        fault_case{"set_EIO",                    "set",         1, "EIO",    no_wait,    false, 255,     given_back},
        fault_case{"check_EINTR",                "check",       1, "EINTR",  key,        false, 97,      given_back},
        fault_case{"check_EIO",                  "check",       1, "EIO",    no_wait,    false, 255,     given_back},
        fault_case{"key_read_EINTR",             "key_read",    1, "EINTR",  key,        false, 97,      given_back},
        fault_case{"key_read_EIO",               "key_read",    1, "EIO",    key,        false, 255,     given_back},
        // A read that found no byte (another reader took it), then the hang-up: the end of input that the
        // next read finds ends the wait, though errno still holds that EAGAIN.
        fault_case{"hung_up_after_key_read_EAGAIN", "key_read", 1, "EAGAIN", hung_up,  false, 255,     terminal_gone, "a", 0, SIGHUP},
        fault_case{"restore_EINTR",              "restore",     1, "EINTR",  key,        false, 97,      given_back},
        fault_case{"restore_EIO",                "restore",     1, "EIO",    key,        false, 255,     single_key},
        fault_case{"terminated_mode_read_EINTR", "look",        1, "EINTR",  terminated, true,  SIGTERM, given_back},
        fault_case{"terminated_mode_read_EIO",   "look",        1, "EIO",    terminated, true,  SIGTERM, given_back},
        fault_case{"terminated_restore_EINTR",   "restore",     1, "EINTR",  terminated, true,  SIGTERM, given_back},
        fault_case{"terminated_restore_EIO",     "restore",     1, "EIO",    terminated, true,  SIGTERM, single_key},
        // What is pending cannot be told: the wait ends, and the SIGTERM acts once the mask is given back.
        fault_case{"terminated_pending_EINVAL",  "pending",     1, "EINVAL", terminated, true,  SIGTERM, given_back},
        // The ending signal cannot be let act: the program ends all the same.
        fault_case{"terminated_end_EINVAL",      "end",         1, "EINVAL", terminated, false, 255,     given_back},
        fault_case{"faulted_mode_read_EIO",      "look",        1, "EIO",    faulted,    true,  SIGSEGV, given_back},
        fault_case{"faulted_restore_EIO",        "restore",     1, "EIO",    faulted,    true,  SIGSEGV, single_key},
        fault_case{"faulted_default_EINVAL",     "to_default",  1, "EINVAL", faulted,    false, 255,     given_back, "a", SIGSEGV},
        fault_case{"faulted_raise_EPERM",        "raise",       1, "EPERM",  faulted,    false, 255,     given_back, "a", SIGSEGV},
        fault_case{"stopped_mode_read_EINTR",    "look",        1, "EINTR",  stopped,    false, 97,      given_back},
        fault_case{"stopped_mode_read_EIO",      "look",        1, "EIO",    stopped,    false, 97,      given_back},
        fault_case{"stopped_restore_EINTR",      "restore",     1, "EINTR",  stopped,    false, 97,      given_back},
        fault_case{"stopped_restore_EIO",        "restore",     1, "EIO",    stopped,    false, 97,      single_key},
        fault_case{"continued_mode_read_EINTR",  "reread",      1, "EINTR",  continued,  false, 97,      given_back},
        fault_case{"continued_mode_read_EIO",    "reread",      1, "EIO",    continued,  false, 97,      given_back},
        fault_case{"continued_set_EINTR",        "set",         2, "EINTR",  continued,  false, 97,      given_back},
        // The wait goes on in the normal mode: the key is read once Enter ends the line.
        fault_case{"continued_set_EIO",          "set",         2, "EIO",    continued,  false, 97,      given_back, "a\r"},
        fault_case{"continued_foreground_check_EINTR", "foreground", 1, "EINTR", continued, false, 97,   given_back},
        // Not known to be in the foreground: the mode is left alone, and the key read once Enter ends the line.
        fault_case{"continued_foreground_check_EIO",   "foreground", 1, "EIO",   continued, false, 97,   given_back, "a\r"},
        // Signals that cannot be armed: the wait does not start.
        fault_case{"arm_EINVAL",                 "arm",         1, "EINVAL", no_wait,    false, 255,     given_back},
        fault_case{"watch_EMFILE",               "watch",       1, "EMFILE", no_wait,    false, 255,     given_back},
        fault_case{"fault_handler_EINVAL",       "handler",     1, "EINVAL", no_wait,    false, 255,     given_back, "a", SIGSEGV},
        fault_case{"put_back_ignored_EINVAL",    "put_back",    1, "EINVAL", no_wait,    false, 255,     given_back, "a", SIGSEGV, SIGSEGV},
        // getpid() cannot fail; were it to, the fault's handler may not send kill(-1).
        fault_case{"faulted_own_pid_below_1",    "own_pid",     1, "EINVAL", faulted,    false, 255,     given_back},
        // The mask found cannot be given back: the key is not vouched for.
        fault_case{"disarm_EINVAL",              "disarm",      1, "EINVAL", key,        false, 255,     given_back},
        // The mask around a stop: the wait ends rather than wake on the stop for ever.
        fault_case{"let_stop_let_go_EINVAL",     "let_go",      1, "EINVAL", let_stop,   false, 255,     given_back},
        fault_case{"let_stop_block_again_EINVAL", "reblock",    1, "EINVAL", let_stop,   false, 255,     given_back}),
    [](const testing::TestParamInfo<fault_case>& row) { return std::string(row.param.name); });

// clang-format on

} // namespace
