// Signals and job control during the key wait, through a real
// pseudo-terminal: what ends the wait, what stops it, and the terminal's mode
// at every step.
#include "key_test_support.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>

namespace {

using namespace pty_test;

launch waiting_for_key()
{
    launch how;
    how.input = input_from::file;
    how.input_text = "777\n";
    return how;
}

void start_waiting(session& run, const launch& how, void (*adjust)(termios&) = nullptr)
{
    start(run, how, adjust);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "never waited for a key; screen: " << run.screen;
}

// Linux's account of a process in /proc: its state (S asleep, as in the
// wait's read; T stopped; Z ended) and the signals pending for it. Nothing
// where there is no /proc.
struct process_state {
    char state = '?';
    unsigned long long pending = 0;
};

std::optional<process_state> state_of(pid_t process)
{
    const std::string status = read_file("/proc/" + std::to_string(process) + "/status");
    const auto field = [&status](std::string_view name) {
        const std::size_t start = status.find(name);
        return start == std::string::npos
                   ? std::string{}
                   : status.substr(start + name.size(), status.find('\n', start) - start - name.size());
    };
    const std::string state = field("State:\t");
    if (state.empty()) {
        return std::nullopt;
    }
    constexpr int hexadecimal = 16;
    return process_state{state[0], std::strtoull(field("SigPnd:\t").c_str(), nullptr, hexadecimal) |
                                       std::strtoull(field("ShdPnd:\t").c_str(), nullptr, hexadecimal)};
}

bool has_signal(unsigned long long mask, int signal_number)
{
    return ((mask >> (signal_number - 1)) & 1U) != 0;
}

// Whether `signal_number` is held pending while the program sleeps in its
// wait; where /proc does not tell, whether the program is still running a
// while after it was sent.
bool held_in_the_wait(session& run, int signal_number)
{
    if (!state_of(run.child)) {
        return still_running_after(run, 100ms);
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<process_state> now = state_of(run.child);
        if (!now || now->state == 'Z') {
            return false;
        }
        if (now->state == 'S' && has_signal(now->pending, signal_number)) {
            return true;
        }
        std::this_thread::sleep_for(100us);
    }
    return false;
}

// What the program does with a signal that comes during the wait.
enum class effect {
    ends_at_once, // gives the mode back and ends by that signal
    none,         // ignored (the program ignores SIGPIPE throughout)
};

struct signal_case {
    std::string name;
    int number;
    effect what;
};

void PrintTo(const signal_case& test, std::ostream* out)
{
    *out << test.name;
}

// Every signal whose default action ends a process, of those this system
// has. The names are the tests' own: the C library's name lists differ.
std::vector<signal_case> ending_signals()
{
    std::vector<signal_case> cases{
        {"HUP", SIGHUP, effect::ends_at_once},
        {"INT", SIGINT, effect::ends_at_once},
        {"QUIT", SIGQUIT, effect::ends_at_once},
        {"ABRT", SIGABRT, effect::ends_at_once},
        {"ALRM", SIGALRM, effect::ends_at_once},
        {"TERM", SIGTERM, effect::ends_at_once},
        {"ILL", SIGILL, effect::ends_at_once},
        {"TRAP", SIGTRAP, effect::ends_at_once},
        {"BUS", SIGBUS, effect::ends_at_once},
        {"FPE", SIGFPE, effect::ends_at_once},
        {"SEGV", SIGSEGV, effect::ends_at_once},
        {"SYS", SIGSYS, effect::ends_at_once},
        {"USR1", SIGUSR1, effect::ends_at_once},
        {"USR2", SIGUSR2, effect::ends_at_once},
        {"XCPU", SIGXCPU, effect::ends_at_once},
        {"XFSZ", SIGXFSZ, effect::ends_at_once},
        {"VTALRM", SIGVTALRM, effect::ends_at_once},
        {"PROF", SIGPROF, effect::ends_at_once},
        {"PIPE", SIGPIPE, effect::none},
    };
#ifdef SIGSTKFLT
    cases.push_back({"STKFLT", SIGSTKFLT, effect::ends_at_once});
#endif
#ifdef SIGPOLL
    cases.push_back({"POLL", SIGPOLL, effect::ends_at_once});
#endif
#if defined(SIGPWR) && defined(__linux__) // elsewhere (NetBSD) its default is to be ignored
    cases.push_back({"PWR", SIGPWR, effect::ends_at_once});
#endif
#ifdef SIGEMT
    cases.push_back({"EMT", SIGEMT, effect::ends_at_once});
#endif
#ifdef SIGRTMIN
    // Linux's 32 to 34 may be the program's C library's own (glibc keeps 32
    // and 33, musl 32 to 34): it cannot block them, and nothing but the
    // library sends them. The others are named from this library's SIGRTMIN.
    constexpr int after_the_libraries_own = 35;
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        if (number >= after_the_libraries_own) {
            cases.push_back({"RT" + std::to_string(number - SIGRTMIN), number, effect::ends_at_once});
        }
    }
#endif
    return cases;
}

class EndingSignal : public testing::TestWithParam<signal_case> {};

TEST_P(EndingSignal, GivesTheModeBackAndEndsTheProgramByThatSignal)
{
    const signal_case& test = GetParam();
    if (runs_under_emulator() && (test.number == SIGILL || test.number == SIGFPE)) {
        GTEST_SKIP() << "qemu-user does not hold a blocked SIGILL or SIGFPE that kill() sent";
    }
    session run;
    launch how = waiting_for_key();
    // AddressSanitizer's handlers would report these instead of letting them act.
    how.environment.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
    start_waiting(run, how);
    const int sent = kill(run.child, test.number);
    if (sent != 0 && errno == EINVAL && runs_under_emulator()) {
        GTEST_SKIP() << "qemu-user has no host signal for this one";
    }
    ASSERT_EQ(sent, 0);
    if (test.what == effect::ends_at_once) {
        expect_ended_by(run, test.number);
        expect_mode_given_back(run);
        return;
    }
    // Ignored: the wait goes on in its mode until the key (an early end fails expect_exit).
    EXPECT_TRUE(wait_for_sleep(run, test.number)) << "not waiting again";
    EXPECT_TRUE(wait_for_single_key_mode(run));
    type(run, "a");
    expect_exit(run, 97);
    expect_mode_given_back(run);
    EXPECT_EQ(unread_input(run), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(ending_signals()),
                         [](const testing::TestParamInfo<signal_case>& row) { return row.param.name; });

launch under_job_control()
{
    launch how = waiting_for_key();
    how.job_control = true;
    return how;
}

// A change the user (or the shell) makes to the mode while the program is
// stopped.
termios with_changed_erase(const termios& mode)
{
    termios changed = mode;
    changed.c_cc[VERASE] = changed.c_cc[VERASE] == 8 ? 127 : 8;
    return changed;
}

// Ignored when the program started (nohup, a background job's SIGINT and
// SIGQUIT): still ignored during the wait. Blocked when it started: still
// blocked, and still pending when the program ends with the key.
struct kept_case {
    std::string name;
    int number;
    bool blocked; // else ignored
};

void PrintTo(const kept_case& test, std::ostream* out)
{
    *out << test.name;
}

class SignalAsFound : public testing::TestWithParam<kept_case> {};

TEST_P(SignalAsFound, StaysIgnoredOrBlocked)
{
    const kept_case& test = GetParam();
#ifdef SIGRTMIN
    if (runs_under_emulator() && test.number >= SIGRTMIN) {
        GTEST_SKIP() << "qemu-user maps the program's real-time signals to other ones of the host";
    }
#endif
    session run;
    launch how = under_job_control();
    (test.blocked ? how.blocked : how.ignored).push_back(test.number);
    start_waiting(run, how);
    ASSERT_EQ(kill(run.child, test.number), 0);
    if (test.blocked) {
        EXPECT_TRUE(held_in_the_wait(run, test.number)) << "the blocked signal acted during the wait";
    } else {
        EXPECT_TRUE(wait_for_sleep(run, test.number)) << "the ignored signal was not dropped";
    }
    EXPECT_TRUE(wait_for_single_key_mode(run));
    type(run, "k");
    expect_exit(run, 107);
    expect_mode_given_back(run);
}

std::vector<kept_case> signals_as_found()
{
    std::vector<kept_case> cases{
        {"ignored_HUP", SIGHUP, false},   {"ignored_INT", SIGINT, false},   {"ignored_QUIT", SIGQUIT, false},
        {"ignored_TERM", SIGTERM, false}, {"ignored_TSTP", SIGTSTP, false}, {"ignored_USR1", SIGUSR1, false},
        {"blocked_TERM", SIGTERM, true},  {"blocked_USR1", SIGUSR1, true},  {"blocked_TSTP", SIGTSTP, true},
    };
#ifdef SIGRTMIN
    cases.push_back({"ignored_RTMIN_plus_3", SIGRTMIN + 3, false});
    cases.push_back({"blocked_RTMIN_plus_3", SIGRTMIN + 3, true});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalAsFound, testing::ValuesIn(signals_as_found()),
                         [](const testing::TestParamInfo<kept_case>& row) { return row.param.name; });

class StopSignal : public testing::TestWithParam<signal_case> {};

TEST_P(StopSignal, GivesTheModeBackWhileStoppedAndWaitsAgainOnceContinued)
{
    const signal_case& test = GetParam();
    session run;
    start_waiting(run, under_job_control());
    ASSERT_EQ(kill(run.child, test.number), 0);
    const std::optional<int> stopped_by = wait_for_stop(run);
    ASSERT_TRUE(stopped_by.has_value()) << "did not stop";
    EXPECT_EQ(*stopped_by, test.number);
    expect_mode_given_back(run);

    // The mode found on the continue is the one given back at the end.
    const termios changed = with_changed_erase(run.initial);
    ASSERT_EQ(tcsetattr(run.terminal, TCSANOW, &changed), 0);
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "not in single-key mode again";
    const termios waiting = terminal_settings(run);
    EXPECT_EQ(waiting.c_cc[VERASE], changed.c_cc[VERASE]);
    type(run, "\x1a"); // Ctrl-Z is a key again
    expect_exit(run, 26);
    EXPECT_TRUE(same_settings(changed, terminal_settings(run)));
    EXPECT_EQ(unread_input(run), "");
}

INSTANTIATE_TEST_SUITE_P(JobControl, StopSignal,
                         testing::Values(signal_case{"TSTP", SIGTSTP, effect::none},
                                         signal_case{"TTIN", SIGTTIN, effect::none},
                                         signal_case{"TTOU", SIGTTOU, effect::none}),
                         [](const testing::TestParamInfo<signal_case>& row) { return row.param.name; });

// Without job control (here the program's group is orphaned, as under
// `setsid`) the kernel does not stop it: the wait goes on as it was.
TEST_P(StopSignal, ThatCannotStopTheProgramLeavesTheWaitAsItWas)
{
    const signal_case& test = GetParam();
    session run;
    start_waiting(run, waiting_for_key());
    ASSERT_TRUE(wait_for_sleep(run));
    ASSERT_EQ(kill(run.child, test.number), 0);
    ASSERT_TRUE(wait_for_sleep(run, test.number));
    EXPECT_TRUE(wait_for_single_key_mode(run, 1s)) << "the wait went on in the normal mode";
    type(run, "n");
    expect_exit(run, 110);
    expect_mode_given_back(run);
    EXPECT_EQ(unread_input(run), "");
}

TEST(JobControl, AKeyTypedWhileStoppedIsReadOnceContinued)
{
    session run;
    start_waiting(run, under_job_control());
    ASSERT_EQ(kill(run.child, SIGTSTP), 0);
    ASSERT_EQ(wait_for_stop(run), SIGTSTP);
    type(run, "k");
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    expect_exit(run, 107);
    expect_mode_given_back(run);
}

// `trap '' CONT` in the shell, or a parent that blocks it: the program is
// continued all the same, and sets its mode again. So it does after SIGSTOP,
// which the program never sees: the shell, not the program, gave the mode
// back then, and the continue alone tells the wait to set its own.
struct continue_case {
    std::string name;
    bool blocked; // or ignored
    int stop_signal;
};

void PrintTo(const continue_case& test, std::ostream* out)
{
    *out << test.name;
}

class IgnoredOrBlockedContinue : public testing::TestWithParam<continue_case> {};

TEST_P(IgnoredOrBlockedContinue, StillSetsTheModeAgain)
{
    const continue_case& test = GetParam();
    session run;
    launch how = under_job_control();
    (test.blocked ? how.blocked : how.ignored).push_back(SIGCONT);
    start_waiting(run, how);
    ASSERT_EQ(kill(run.child, test.stop_signal), 0);
    ASSERT_EQ(wait_for_stop(run), test.stop_signal);
    if (test.stop_signal == SIGSTOP) {
        ASSERT_EQ(tcsetattr(run.terminal, TCSANOW, &run.initial), 0);
    }
    expect_mode_given_back(run);
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "not in single-key mode again";
    type(run, "c");
    expect_exit(run, 99);
    expect_mode_given_back(run);
    EXPECT_EQ(run.screen.find('c', run.screen.rfind(':')), std::string::npos) << "the key was echoed";
}

INSTANTIATE_TEST_SUITE_P(JobControl, IgnoredOrBlockedContinue,
                         testing::Values(continue_case{"Ignored", false, SIGTSTP},
                                         continue_case{"Blocked", true, SIGTSTP},
                                         continue_case{"IgnoredAfterSIGSTOP", false, SIGSTOP},
                                         continue_case{"BlockedAfterSIGSTOP", true, SIGSTOP}),
                         [](const testing::TestParamInfo<continue_case>& row) { return row.param.name; });

// Each stop of one wait as the first: the mode given back while stopped, and
// set again once continued.
TEST(JobControl, AThirdStopInOneWaitIsAsTheFirst)
{
    session run;
    start_waiting(run, under_job_control());
    for (int stop = 1; stop <= 3; ++stop) {
        ASSERT_TRUE(wait_for_sleep(run, SIGCONT)) << "stop " << stop;
        ASSERT_EQ(kill(run.child, SIGTSTP), 0);
        ASSERT_EQ(wait_for_stop(run), SIGTSTP) << "stop " << stop;
        expect_mode_given_back(run);
        ASSERT_EQ(kill(run.child, SIGCONT), 0);
        ASSERT_TRUE(wait_for_single_key_mode(run)) << "not in single-key mode again after stop " << stop;
    }
    type(run, "3");
    expect_exit(run, 51);
    expect_mode_given_back(run);
}

// How a stop and the SIGCONT right behind it left the program.
enum class after_the_pair { waiting, stopped, gone };

// Once the SIGCONT is sent, nothing more will continue the program: it
// either waits again, asleep in single-key mode with neither signal pending,
// or is stopped for good.
after_the_pair settle(session& run, int stop_signal)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t changed = waitpid(run.child, &status, WNOHANG | WUNTRACED);
        if (changed == run.child && WIFSTOPPED(status)) {
            return after_the_pair::stopped;
        }
        if (changed != 0) {
            return after_the_pair::gone;
        }
        const std::optional<process_state> now = state_of(run.child);
        termios mode{};
        if (now && now->state == 'S' && !has_signal(now->pending, stop_signal) && !has_signal(now->pending, SIGCONT) &&
            read_settings(run, mode) && key_test::is_single_key(mode)) {
            return after_the_pair::waiting;
        }
        std::this_thread::sleep_for(20us);
    }
    return after_the_pair::gone;
}

void spin_for(std::chrono::microseconds period)
{
    const auto end = std::chrono::steady_clock::now() + period;
    while (std::chrono::steady_clock::now() < end) {
    }
}

// A supervisor's SIGCONT sent 0 to 100 us after a stop, a thousand times in
// one wait: each pair leaves the program waiting, never stopped with no
// continue left to come.
class ContinueRightBehind : public testing::TestWithParam<int> {};

TEST_P(ContinueRightBehind, AStopNeverLeavesTheProgramStopped)
{
    const int stop_signal = GetParam();
    if (runs_under_emulator()) {
        GTEST_SKIP() << "qemu-user delivers the signals itself, on its own timing";
    }
    session run;
    start_waiting(run, under_job_control());
    ASSERT_EQ(settle(run, stop_signal), after_the_pair::waiting);
    constexpr int pairs = 1000;
    // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same delays in every run, so a failure can be replayed
    std::minstd_rand random{22};
    std::uniform_int_distribution<int> gap_us{0, 100};
    int left_stopped = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        ASSERT_EQ(kill(run.child, stop_signal), 0);
        spin_for(std::chrono::microseconds{gap_us(random)});
        ASSERT_EQ(kill(run.child, SIGCONT), 0);
        after_the_pair after = settle(run, stop_signal);
        if (after == after_the_pair::stopped) {
            ++left_stopped;
            ASSERT_EQ(kill(run.child, SIGCONT), 0);
            after = settle(run, stop_signal);
        }
        ASSERT_EQ(after, after_the_pair::waiting) << "pair " << pair;
    }
    EXPECT_EQ(left_stopped, 0) << left_stopped << " of " << pairs << " pairs left the program stopped";
    type(run, "p");
    expect_exit(run, 112);
    expect_mode_given_back(run);
    EXPECT_EQ(unread_input(run), "");
}

INSTANTIATE_TEST_SUITE_P(JobControl, ContinueRightBehind, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const testing::TestParamInfo<int>& row) {
                             using namespace std::string_view_literals;
                             return std::string{row.param == SIGTSTP   ? "TSTP"sv
                                                : row.param == SIGTTIN ? "TTIN"sv
                                                                       : "TTOU"sv};
                         });

// SIGSTOP cannot be caught: the single-key mode stays while stopped, and the
// mode found at the start is the one given back.
TEST(JobControl, AfterSIGSTOPTheModeFoundAtTheStartIsGivenBack)
{
    session run;
    start_waiting(run, under_job_control());
    ASSERT_EQ(kill(run.child, SIGSTOP), 0);
    ASSERT_EQ(wait_for_stop(run), SIGSTOP);
    EXPECT_TRUE(wait_for_single_key_mode(run)) << "the mode changed although the program could not know";
    type(run, "s"); // typed while stopped
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    expect_exit(run, 115);
    expect_mode_given_back(run);
}

// With standard input closed, the terminal the wait opens is descriptor 0:
// a signal that ends the program gives the mode back there all the same.
TEST(ClosedStandardInput, AnEndingSignalStillGivesTheModeBack)
{
    session run;
    launch how;
    how.input = input_from::closed;
    start_waiting(run, how);
    ASSERT_EQ(kill(run.child, SIGTERM), 0);
    expect_ended_by(run, SIGTERM);
    expect_mode_given_back(run);
}

// A mode set while the program was stopped is the one given back at the
// end, even one as raw as the wait's but for one setting: VTIME (an
// editor's timed read), or ICRNL left on (a cbreak mode).
struct mode_while_stopped {
    std::string name;
    // cppcheck-suppress unusedStructMember ; read through GetParam()
    void (*differ)(termios&);
};

void PrintTo(const mode_while_stopped& test, std::ostream* out)
{
    *out << test.name;
}

class ModeSetWhileStopped : public testing::TestWithParam<mode_while_stopped> {};

TEST_P(ModeSetWhileStopped, IsTheOneGivenBack)
{
    session run;
    start_waiting(run, under_job_control());
    ASSERT_EQ(kill(run.child, SIGTSTP), 0);
    ASSERT_EQ(wait_for_stop(run), SIGTSTP);
    termios raw = terminal_settings(run);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK);
#ifdef IUCLC
    raw.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    GetParam().differ(raw);
    ASSERT_EQ(tcsetattr(run.terminal, TCSANOW, &raw), 0);
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "not in single-key mode again";
    type(run, "v");
    expect_exit(run, 118);
    EXPECT_TRUE(same_settings(raw, terminal_settings(run))) << "the mode set while stopped was not given back";
}

INSTANTIATE_TEST_SUITE_P(JobControl, ModeSetWhileStopped,
                         testing::Values(mode_while_stopped{"WithATimer", [](termios& mode) { mode.c_cc[VTIME] = 5; }},
                                         mode_while_stopped{"WithCarriageReturnsMapped",
                                                            [](termios& mode) { mode.c_iflag |= ICRNL; }}),
                         [](const testing::TestParamInfo<mode_while_stopped>& row) { return row.param.name; });

// An editor in the foreground whose raw mode differs from the wait's in its
// control characters alone: a signal that ends the waiting program in the
// background leaves that mode as it is.
TEST(BackgroundJob, AnEditorsModeThatDiffersInAControlCharacterIsLeftAlone)
{
    session run;
    start_waiting(run, under_job_control());
    ASSERT_TRUE(move_to_background(run));
    termios editor = terminal_settings(run);
    editor.c_cc[VINTR] = static_cast<cc_t>(editor.c_cc[VINTR] == 1 ? 2 : 1);
    ASSERT_EQ(tcsetattr(run.terminal, TCSANOW, &editor), 0);
    ASSERT_EQ(kill(run.child, SIGTERM), 0);
    expect_ended_by(run, SIGTERM);
    EXPECT_TRUE(same_settings(editor, terminal_settings(run))) << "the editor's mode was overwritten";
}

// Continued in the background (`bg`): the wait leaves the mode alone, and
// its next read of the terminal stops it again until it is in the
// foreground. So it does where the foreground's program (an editor, say) has
// meanwhile set a mode as raw as the wait's: that mode is the foreground's.
class ContinuedInTheBackground : public testing::TestWithParam<bool> {};

TEST_P(ContinuedInTheBackground, ItStopsOnReadingUntilBroughtBack)
{
    const bool raw_foreground = GetParam();
    session run;
    start_waiting(run, under_job_control());
    ASSERT_EQ(kill(run.child, SIGTSTP), 0);
    ASSERT_EQ(wait_for_stop(run), SIGTSTP);
    ASSERT_TRUE(move_to_background(run));
    termios foreground = run.initial;
    if (raw_foreground) {
        foreground.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
        foreground.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK);
#ifdef IUCLC
        foreground.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
        foreground.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        foreground.c_cc[VMIN] = 1;
        foreground.c_cc[VTIME] = 0;
        ASSERT_EQ(tcsetattr(run.terminal, TCSANOW, &foreground), 0);
    }
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    EXPECT_EQ(wait_for_stop(run), SIGTTIN);
    EXPECT_TRUE(same_settings(foreground, terminal_settings(run))) << "the foreground's mode was changed";

    ASSERT_EQ(tcsetattr(run.terminal, TCSANOW, &run.initial), 0);
    ASSERT_TRUE(move_to_foreground(run));
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    ASSERT_TRUE(wait_for_single_key_mode(run));
    type(run, "f");
    expect_exit(run, 102);
    expect_mode_given_back(run);
}

INSTANTIATE_TEST_SUITE_P(JobControl, ContinuedInTheBackground, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? "WithARawForeground" : "WithTheModeItGaveBack";
                         });

// With SIGTTIN ignored (or the group orphaned) a read from the background
// cannot stop the program and fails instead: continued there, it ends the
// wait with 255, the mode given back, rather than trying the read for good.
TEST(JobControl, ContinuedInTheBackgroundWithSIGTTINIgnoredEndsTheWait)
{
    session run;
    launch how = under_job_control();
    how.ignored.push_back(SIGTTIN);
    start_waiting(run, how);
    ASSERT_EQ(kill(run.child, SIGTSTP), 0);
    ASSERT_EQ(wait_for_stop(run), SIGTSTP);
    ASSERT_TRUE(move_to_background(run));
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    expect_exit(run, 255);
    expect_mode_given_back(run);
}

launch started_in_background()
{
    launch how = under_job_control();
    how.start_in_background = true;
    return how;
}

// `octdec < file &`: setting the mode from the background stops the job, as
// job control wants, before anything is changed.
TEST(BackgroundJob, StopsOnSettingTheModeAndWaitsOnceInTheForeground)
{
    session run;
    start(run, started_in_background());
    ASSERT_EQ(wait_for_stop(run), SIGTTOU);
    expect_mode_given_back(run);
    ASSERT_TRUE(move_to_foreground(run));
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    ASSERT_TRUE(wait_for_single_key_mode(run));
    type(run, "g");
    expect_exit(run, 103);
    expect_mode_given_back(run);
}

// `kill %1` (or `kill -HUP %1`) on the stopped job: the shell sends the
// signal and then SIGCONT. The job ends, and its mode is as it was.
class StoppedBackgroundJobEndedBy : public testing::TestWithParam<signal_case> {};

TEST_P(StoppedBackgroundJobEndedBy, EndsWithTheModeAsItWas)
{
    const signal_case& test = GetParam();
    session run;
    start(run, started_in_background());
    ASSERT_EQ(wait_for_stop(run), SIGTTOU);
    ASSERT_EQ(kill(run.child, test.number), 0);
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    expect_ended_by(run, test.number);
    expect_mode_given_back(run);
}

INSTANTIATE_TEST_SUITE_P(BackgroundJob, StoppedBackgroundJobEndedBy,
                         testing::Values(signal_case{"TERM", SIGTERM, effect::ends_at_once},
                                         signal_case{"HUP", SIGHUP, effect::ends_at_once},
                                         signal_case{"INT", SIGINT, effect::ends_at_once}),
                         [](const testing::TestParamInfo<signal_case>& row) { return row.param.name; });

// Put in the background while in its single-key mode: the mode is given
// back from there, without the program being stopped for it.
TEST(BackgroundJob, EndedWhileWaitingInTheBackgroundGivesTheModeBack)
{
    session run;
    start_waiting(run, under_job_control());
    ASSERT_TRUE(move_to_background(run));
    ASSERT_EQ(kill(run.child, SIGTERM), 0);
    expect_ended_by(run, SIGTERM);
    expect_mode_given_back(run);
}

TEST(BackgroundJob, StoppedWhileWaitingInTheBackgroundGivesTheModeBack)
{
    session run;
    start_waiting(run, under_job_control());
    ASSERT_TRUE(move_to_background(run));
    ASSERT_EQ(kill(run.child, SIGTSTP), 0);
    EXPECT_EQ(wait_for_stop(run), SIGTSTP);
    expect_mode_given_back(run);
}

// A key typed once the program is in the background is the foreground's to
// read: the program's read of it stops it (SIGTTIN), with the mode given
// back, and it takes the key once it is brought back and continued.
TEST(BackgroundJob, AKeyTypedInTheBackgroundIsReadOnceInTheForeground)
{
    session run;
    start_waiting(run, under_job_control());
    ASSERT_TRUE(move_to_background(run));
    type(run, "b");
    ASSERT_EQ(wait_for_stop(run), SIGTTIN);
    expect_mode_given_back(run);
    ASSERT_TRUE(move_to_foreground(run));
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    expect_exit(run, 98);
    expect_mode_given_back(run);
}

// Every setting the wait turns off, on before it; the wait's whole mode.
void every_flag_the_wait_clears(termios& mode)
{
    mode.c_lflag |= ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    mode.c_iflag |= IXON | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | INPCK;
#ifdef IUCLC
    mode.c_iflag |= IUCLC;
#endif
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 1;
}

TEST(SingleKeyMode, TurnsOffEveryTranslationAndNothingElse)
{
    session run;
    start_waiting(run, waiting_for_key(), every_flag_the_wait_clears);
    const termios waiting = terminal_settings(run);
    struct flag {
        const char* name;
        tcflag_t termios::*field;
        tcflag_t bit;
    };
    std::vector<flag> cleared{
        {"ICANON", &termios::c_lflag, ICANON}, {"ECHO", &termios::c_lflag, ECHO},
        {"ECHONL", &termios::c_lflag, ECHONL}, {"ISIG", &termios::c_lflag, ISIG},
        {"IEXTEN", &termios::c_lflag, IEXTEN}, {"IXON", &termios::c_iflag, IXON},
        {"ICRNL", &termios::c_iflag, ICRNL},   {"INLCR", &termios::c_iflag, INLCR},
        {"IGNCR", &termios::c_iflag, IGNCR},   {"ISTRIP", &termios::c_iflag, ISTRIP},
        {"PARMRK", &termios::c_iflag, PARMRK}, {"INPCK", &termios::c_iflag, INPCK},
    };
#ifdef IUCLC
    cleared.push_back({"IUCLC", &termios::c_iflag, IUCLC});
#endif
    tcflag_t local_cleared = 0;
    tcflag_t input_cleared = 0;
    for (const flag& each : cleared) {
        EXPECT_NE(run.initial.*each.field & each.bit, 0U) << each.name << " was not on to begin with";
        EXPECT_EQ(waiting.*each.field & each.bit, 0U) << each.name << " is still on";
        (each.field == &termios::c_lflag ? local_cleared : input_cleared) |= each.bit;
    }
    EXPECT_EQ(waiting.c_cc[VMIN], 1);
    EXPECT_EQ(waiting.c_cc[VTIME], 0);
    EXPECT_EQ(waiting.c_oflag, run.initial.c_oflag);
    EXPECT_EQ(waiting.c_cflag, run.initial.c_cflag);
    EXPECT_EQ(waiting.c_lflag, run.initial.c_lflag & ~local_cleared);
    EXPECT_EQ(waiting.c_iflag, run.initial.c_iflag & ~input_cleared);
    for (std::size_t index = 0; index < NCCS; ++index) {
        if (index != VMIN && index != VTIME) {
            EXPECT_EQ(waiting.c_cc[index], run.initial.c_cc[index]) << "control character " << index;
        }
    }
    type(run, "\r");
    expect_exit(run, 13);
    expect_mode_given_back(run);
    EXPECT_EQ(unread_input(run), "");
}

// A lone Esc is known only by the quiet after it: the wait takes it no sooner
// than 45 ms after it and, generously, no later than a second after it.
TEST(KeyGap, ALoneEscEndsTheWaitWithinItsBounds)
{
    session run;
    start_waiting(run, waiting_for_key());
    const auto typed = std::chrono::steady_clock::now();
    type(run, "\x1b");
    const std::optional<exit_result> result = wait_for_exit(run);
    const auto elapsed = std::chrono::steady_clock::now() - typed;
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->code, 27);
    EXPECT_GE(elapsed, std::chrono::milliseconds{45});
    EXPECT_LE(elapsed, std::chrono::seconds{1});
}

} // namespace
