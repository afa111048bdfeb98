// The terminal hangs up under a shell: a session leader of the test's own
// holds the pseudo-terminal, as a shell does, and runs octdec in a process
// group of its own in the foreground. Only the session leader gets the
// kernel's SIGHUP at a hang-up, so octdec sees the hang-up itself, and must
// end at once with 255 (or by SIGHUP, where one reaches it), never spin or
// wait for good: with SIGHUP ignored (nohup) and under a leader that
// forwards no SIGHUP.
#include "key_test_support.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace pty_test;
using clock_type = std::chrono::steady_clock;

// How long any step may take before the test fails, and how often the
// program's processor time is looked at while it should be ending.
constexpr std::chrono::seconds time_limit{10};
constexpr std::chrono::milliseconds look_every{100};

// Where the program is when the terminal hangs up.
enum class waiting { for_the_word, for_the_key };

struct hang_up_case {
    const char* name;
    waiting where;
    bool hang_up_ignored; // as under nohup; else the default, and the leader forwards nothing
    bool continued_first; // a SIGCONT (as from the shell's bg or fg) comes in the wait before the hang-up
};

void PrintTo(const hang_up_case& test, std::ostream* out)
{
    *out << test.name;
}

// The test's side of one run: the terminal's master, the test's own
// descriptor of the terminal (for its mode), the session leader and what it
// reports: the program's process number, then its wait status.
struct shell_run {
    int master = -1;
    int terminal = -1;
    int report = -1;
    pid_t leader = -1;
    pid_t program = -1;

    shell_run() = default;
    shell_run(const shell_run&) = delete;
    shell_run& operator=(const shell_run&) = delete;
    shell_run(shell_run&&) = delete;
    shell_run& operator=(shell_run&&) = delete;
    ~shell_run()
    {
        if (program > 0) {
            kill(program, SIGKILL);
        }
        if (leader > 0) {
            kill(leader, SIGKILL);
            waitpid(leader, nullptr, 0);
        }
        for (const int descriptor : {master, terminal, report}) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
    }
};

bool write_all(int descriptor, const void* data, std::size_t size)
{
    return write(descriptor, data, size) == static_cast<ssize_t>(size);
}

// The session leader, between fork and its end: only async-signal-safe
// calls. It ignores SIGHUP, so that it outlives the hang-up to report; the
// program gets the disposition of the row. Its own terminal descriptor stays
// open, as a shell's does.
[[noreturn]] void be_leader(const char* terminal_name, const hang_up_case& test, int input, int report,
                            const program_command& command)
{
    (void)signal(SIGHUP, SIG_IGN);
    setsid();
    const int terminal = open(terminal_name, O_RDWR);
    if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) {
        _exit(120);
    }
    std::array<int, 2> go{};
    if (pipe(go.data()) != 0) {
        _exit(121);
    }
    const pid_t program = fork();
    if (program < 0) {
        _exit(122);
    }
    if (program == 0) {
        close(go[1]);
        setpgid(0, 0);
        char ready = 0;
        while (read(go[0], &ready, 1) < 0 && errno == EINTR) {
        }
        for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGTTOU, SIGTTIN, SIGTSTP}) {
            (void)signal(signal_number, SIG_DFL);
        }
        (void)signal(SIGHUP, test.hang_up_ignored ? SIG_IGN : SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(test.where == waiting::for_the_word ? terminal : input, STDIN_FILENO);
        dup2(terminal, STDOUT_FILENO);
        dup2(terminal, STDERR_FILENO);
        for (const int descriptor : {terminal, input, report, go[0]}) {
            close(descriptor);
        }
        execve(command.arguments[0], command.arguments.data(), command.variables.data());
        _exit(127);
    }
    close(go[0]);
    close(input);
    // Both sides set the group, whichever runs first; the foreground is the
    // program's before it starts.
    setpgid(program, program);
    if (tcsetpgrp(terminal, program) != 0 || !write_all(go[1], "g", 1) ||
        !write_all(report, &program, sizeof program)) {
        kill(program, SIGKILL);
        _exit(123);
    }
    close(go[1]);
    int status = 0;
    while (waitpid(program, &status, 0) < 0) {
        if (errno != EINTR) {
            _exit(124);
        }
    }
    _exit(write_all(report, &status, sizeof status) ? 0 : 125);
}

// Reads exactly `size` bytes of the leader's report, waiting until
// `deadline` at most.
bool read_report(int report, void* data, std::size_t size, clock_type::time_point deadline)
{
    pollfd watch{report, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) != 1) {
        return false;
    }
    return read(report, data, size) == static_cast<ssize_t>(size);
}

std::string start_under_leader(shell_run& run, const hang_up_case& test)
{
    const auto failed = [](const char* step) { return std::string{step} + ": " + std::strerror(errno); };
    std::string terminal_name;
    if (std::string opened = open_pseudo_terminal(run.master, run.terminal, terminal_name); !opened.empty()) {
        return opened;
    }
    // The word, from a pipe that holds it all and is closed.
    std::array<int, 2> input{};
    std::array<int, 2> report{};
    if (pipe(input.data()) != 0 || !write_all(input[1], "777\n", 4) || close(input[1]) != 0 ||
        pipe(report.data()) != 0 || fcntl(report[0], F_SETFD, FD_CLOEXEC) != 0) {
        return failed("pipe");
    }
    program_command command;
    prepare_command(command);
    run.leader = fork();
    if (run.leader < 0) {
        return failed("fork");
    }
    if (run.leader == 0) {
        // The master and the test's own descriptors stay the test's alone:
        // the master's last close is the hang-up.
        for (const int descriptor : {run.master, run.terminal, report[0]}) {
            close(descriptor);
        }
        be_leader(terminal_name.c_str(), test, input[0], report[1], command);
    }
    close(input[0]);
    close(report[1]);
    run.report = report[0];
    if (!read_report(run.report, &run.program, sizeof run.program, clock_type::now() + time_limit)) {
        return "the session leader did not start the program";
    }
    return {};
}

// The processor time the process has used, from Linux's /proc; nothing
// where there is no /proc.
std::optional<std::chrono::milliseconds> processor_time(pid_t process)
{
    const std::string stat = read_file("/proc/" + std::to_string(process) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) {
        return std::nullopt;
    }
    // After the name: the state (field 3), ..., user time (14), system time (15).
    const char* field = stat.c_str() + name_end + 2;
    constexpr int fields_to_user_time = 11;
    for (int skipped = 0; skipped < fields_to_user_time && field != nullptr; ++skipped) {
        field = std::strchr(field, ' ');
        field = field == nullptr ? nullptr : field + 1;
    }
    if (field == nullptr) {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long user = std::strtoull(field, &end, 10);
    const unsigned long long system = std::strtoull(end, nullptr, 10);
    constexpr long long milliseconds_a_second = 1000;
    return std::chrono::milliseconds{static_cast<long long>(user + system) * milliseconds_a_second /
                                     sysconf(_SC_CLK_TCK)};
}

// Whether the process sleeps with `signal_number` (if not 0) no longer
// pending, from /proc; true where there is no /proc.
bool sleeps(pid_t process, int signal_number = 0)
{
    const std::string status = read_file("/proc/" + std::to_string(process) + "/status");
    if (status.find("State:") == std::string::npos) {
        return true;
    }
    const auto pending = [&status, signal_number](const char* field) {
        const std::size_t start = status.find(field);
        if (start == std::string::npos || signal_number == 0) {
            return false;
        }
        constexpr int hexadecimal = 16;
        const unsigned long long mask =
            std::strtoull(status.c_str() + start + std::strlen(field), nullptr, hexadecimal);
        return ((mask >> (signal_number - 1)) & 1U) != 0;
    };
    return status.find("State:\tS") != std::string::npos && !pending("SigPnd:\t") && !pending("ShdPnd:\t");
}

// Waits until the process sleeps with `signal_number` handled, within a bound.
bool settles(pid_t process, int signal_number)
{
    const auto deadline = clock_type::now() + time_limit;
    while (!sleeps(process, signal_number)) {
        if (clock_type::now() >= deadline) {
            return false;
        }
        key_test::pause_for(1ms);
    }
    return true;
}

// Waits until the program waits where the row says: its prompt shown (for
// the word) or the single-key mode set (for the key), and the program asleep.
bool reached(shell_run& run, waiting where)
{
    const auto deadline = clock_type::now() + time_limit;
    std::string screen;
    while (clock_type::now() < deadline) {
        bool there = false;
        if (where == waiting::for_the_word) {
            pollfd watch{run.master, POLLIN, 0};
            std::array<char, 256> shown{};
            const ssize_t count = poll(&watch, 1, 1) == 1 ? read(run.master, shown.data(), shown.size()) : ssize_t{0};
            screen.append(shown.data(), static_cast<std::size_t>(count > 0 ? count : 0));
            there = screen.find("enter number in base 8: ") != std::string::npos;
        } else {
            termios mode{};
            there = tcgetattr(run.terminal, &mode) == 0 && key_test::is_single_key(mode);
        }
        if (there && sleeps(run.program)) {
            return true;
        }
        key_test::pause_for(1ms);
    }
    return false;
}

class HangUp : public testing::TestWithParam<hang_up_case> {};

TEST_P(HangUp, EndsTheProgramAtOnce)
{
    const hang_up_case& test = GetParam();
    shell_run run;
    const std::string failure = start_under_leader(run, test);
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(reached(run, test.where)) << "the program did not come to its wait";
    if (test.continued_first) {
        ASSERT_EQ(kill(run.program, SIGCONT), 0);
        ASSERT_TRUE(settles(run.program, SIGCONT)) << "the program did not wait again after SIGCONT";
    }

    const std::optional<std::chrono::milliseconds> before = processor_time(run.program);
    close(run.master); // the hang-up
    run.master = -1;

    // Its end, within a bound; a program that spins has used a whole second
    // of processor time long before.
    const auto deadline = clock_type::now() + time_limit;
    int status = 0;
    bool ended = false;
    std::optional<std::chrono::milliseconds> used;
    while (clock_type::now() < deadline) {
        if (read_report(run.report, &status, sizeof status, std::min(deadline, clock_type::now() + look_every))) {
            ended = true;
            break;
        }
        const std::optional<std::chrono::milliseconds> now = processor_time(run.program);
        if (before && now) {
            used = *now - *before;
            if (*used >= std::chrono::seconds{1}) {
                break;
            }
        }
    }
    if (!ended) {
        ADD_FAILURE() << "still running after the hang-up"
                      << (used ? ", " + std::to_string(used->count()) + " ms of processor time spent" : "");
        return;
    }
    run.program = -1;
    if (WIFSIGNALED(status)) {
        EXPECT_FALSE(test.hang_up_ignored) << "ended by signal " << WTERMSIG(status) << " with SIGHUP ignored";
        EXPECT_EQ(WTERMSIG(status), SIGHUP);
        return;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
}

INSTANTIATE_TEST_SUITE_P(UnderAShell, HangUp,
                         testing::Values(hang_up_case{"KeyWaitSighupIgnored", waiting::for_the_key, true, false},
                                         hang_up_case{"KeyWaitSighupNotForwarded", waiting::for_the_key, false, false},
                                         hang_up_case{"KeyWaitAfterAContinue", waiting::for_the_key, true, true},
                                         hang_up_case{"WordWaitSighupIgnored", waiting::for_the_word, true, false}),
                         [](const testing::TestParamInfo<hang_up_case>& row) { return std::string{row.param.name}; });

} // namespace
