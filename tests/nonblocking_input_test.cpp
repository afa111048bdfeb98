// Standard input left non-blocking (O_NONBLOCK) by whoever started the
// program, a pipe or a terminal: a word that is only late is still read
// whole, the end of the input still ends it, and the wait in between uses no
// CPU. The program runs with no controlling terminal, so it ends with 255
// right after writing the result.
#include "key_test_support.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::string_view prompt = "enter number in base 8: ";
constexpr int no_key_status = 255;

using key_test::pause_for;

enum class source { pipe, terminal };

void PrintTo(source kind, std::ostream* out)
{
    *out << (kind == source::pipe ? "pipe" : "terminal");
}

// One run of the program with a non-blocking standard input that the test
// feeds: the write end of a pipe, or the master side of a pseudo-terminal
// (in line mode, as a shell leaves it) that is not the program's controlling
// terminal.
struct run {
    pid_t child = -1;
    int feed = -1;   // what the test writes the input to
    int queue = -1;  // where the input waits unread: the feed, or the terminal
    int output = -1; // the read end of the program's standard output
    int terminal = -1;

    run() = default;
    run(const run&) = delete;
    run& operator=(const run&) = delete;
    run(run&&) = delete;
    run& operator=(run&&) = delete;
    ~run()
    {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        for (const int descriptor : {feed, output, terminal}) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
    }
};

bool set_non_blocking(int descriptor)
{
    const int flags = fcntl(descriptor, F_GETFL);
    return flags >= 0 && fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Opens the input; returns the descriptor the program gets as its standard
// input, or -1.
int open_input(run& program, source kind)
{
    if (kind == source::pipe) {
        std::array<int, 2> ends{};
        if (pipe(ends.data()) != 0) {
            return -1;
        }
        program.feed = ends[1];
        program.queue = ends[1];
        return ends[0];
    }
    program.feed = posix_openpt(O_RDWR | O_NOCTTY);
    if (program.feed < 0 || grantpt(program.feed) != 0 || unlockpt(program.feed) != 0) {
        return -1;
    }
    const char* name = ptsname(program.feed);
    if (name == nullptr) {
        return -1;
    }
    program.terminal = open(name, O_RDWR | O_NOCTTY);
    program.queue = program.terminal;
    return program.terminal < 0 ? -1 : dup(program.terminal);
}

void start(run& program, source kind)
{
    // A program that has already ended must not end the test as it types.
    (void)signal(SIGPIPE, SIG_IGN);
    const int input = open_input(program, kind);
    ASSERT_GE(input, 0) << "opening the input: " << std::strerror(errno);
    // On the open file that the program's standard input shares, as a
    // parent's flag is.
    ASSERT_TRUE(set_non_blocking(input)) << std::strerror(errno);
    std::array<int, 2> output{};
    ASSERT_EQ(pipe(output.data()), 0) << std::strerror(errno);
    program.output = output[0];

    pty_test::program_command command;
    pty_test::prepare_command(command);
    program.child = fork();
    ASSERT_GE(program.child, 0) << std::strerror(errno);
    if (program.child == 0) {
        // Only async-signal-safe calls from here on.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        (void)signal(SIGPIPE, SIG_DFL);
        setsid(); // no controlling terminal: no key wait
        dup2(input, STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        const int no_errors = open("/dev/null", O_WRONLY);
        dup2(no_errors, STDERR_FILENO);
        for (const int descriptor : {input, output[0], output[1], no_errors, program.feed, program.terminal}) {
            if (descriptor > STDERR_FILENO) {
                close(descriptor);
            }
        }
        execve(command.arguments[0], command.arguments.data(), command.variables.data());
        _exit(127);
    }
    for (const int descriptor : {input, output[1]}) {
        close(descriptor);
    }
}

void feed(const run& program, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(program.feed, bytes.data(), bytes.size());
        ASSERT_GT(written, 0) << std::strerror(errno);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// What the program can read: for a terminal in line mode, whole lines only.
bool input_left(const run& program)
{
    int count = 0;
    return ioctl(program.queue, FIONREAD, &count) != 0 || count > 0;
}

struct process_state {
    char state = '?'; // R running, S sleeping in a wait...
    long cpu_ticks = 0;
};

// From /proc/PID/stat: the state, and the user and system CPU time.
std::optional<process_state> read_process_state(pid_t process)
{
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    const int file = open(path.c_str(), O_RDONLY);
    if (file < 0) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    const ssize_t count = read(file, buffer.data(), buffer.size() - 1);
    close(file);
    if (count <= 0) {
        return std::nullopt;
    }
    // The name in parentheses may hold blanks; the fields after it do not.
    const std::string_view text{buffer.data(), static_cast<std::size_t>(count)};
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string_view::npos || name_end + 2 >= text.size()) {
        return std::nullopt;
    }
    process_state found;
    found.state = text[name_end + 2];
    // Fields 14 and 15, counted from the state's 3.
    const char* field = text.data() + name_end + 2;
    constexpr int fields_to_user_time = 14 - 3;
    for (int skipped = 0; skipped < fields_to_user_time; ++skipped) {
        while (*field != ' ' && *field != '\0') {
            ++field;
        }
        if (*field == '\0') {
            return std::nullopt;
        }
        ++field;
    }
    char* end = nullptr;
    const long user = std::strtol(field, &end, 10);
    const long system = std::strtol(end, nullptr, 10);
    found.cpu_ticks = user + system;
    return found;
}

bool ended(run& program)
{
    int status = 0;
    if (waitpid(program.child, &status, WNOHANG) == 0) {
        return false;
    }
    program.child = -1;
    return true;
}

// Waits until the program has taken all the input it can and sleeps in a
// wait for more. False if it ends instead (or never gets there).
bool wait_until_waiting_for_input(const run& program)
{
    const auto deadline = clock_type::now() + std::chrono::seconds{10};
    while (clock_type::now() < deadline) {
        const std::optional<process_state> now = read_process_state(program.child);
        if (!now || now->state == 'Z') {
            return false;
        }
        if (now->state == 'S' && !input_left(program)) {
            return true;
        }
        pause_for(std::chrono::milliseconds{1});
    }
    return false;
}

struct exit_and_output {
    std::optional<int> status; // the exit status, if it exited
    std::string output;
};

exit_and_output wait_for_end(run& program)
{
    exit_and_output result;
    const auto deadline = clock_type::now() + std::chrono::seconds{20};
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(program.child, &status, WNOHANG)) == 0 && clock_type::now() < deadline) {
        pause_for(std::chrono::milliseconds{1});
    }
    if (done == program.child) {
        program.child = -1;
        if (WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
    }
    std::array<char, 256> buffer{};
    ssize_t count = 0;
    while (program.child < 0 && (count = read(program.output, buffer.data(), buffer.size())) > 0) {
        result.output.append(buffer.data(), static_cast<std::size_t>(count));
    }
    return result;
}

std::string expected_output(std::string_view value)
{
    return std::string{prompt}.append("\nnumber in base 10 is :").append(value);
}

bool proc_available()
{
    return access("/proc/self/stat", R_OK) == 0;
}

// A word that comes in two parts, the program waiting for input between
// them, and maybe the end of the input right behind the second.
struct late_word_case {
    const char* name;
    source kind;
    std::string first;
    std::string later;
    bool end_after = false; // the pipe closed right after `later`
    const char* value;
};

void PrintTo(const late_word_case& test, std::ostream* out)
{
    *out << test.name;
}

class NonBlockingInputWord : public testing::TestWithParam<late_word_case> {};

// Stops the program, so that what comes next reaches it all at once.
void stop(const run& program)
{
    ASSERT_EQ(kill(program.child, SIGSTOP), 0) << std::strerror(errno);
    int status = 0;
    ASSERT_EQ(waitpid(program.child, &status, WUNTRACED), program.child) << std::strerror(errno);
    ASSERT_TRUE(WIFSTOPPED(status));
}

// "12" now and "3 " later is the word 123, as from a blocking pipe; so it is
// when the end of the input comes with "3 ", where poll() sees bytes and a
// hang-up together. A terminal's line goes whole with the word, however
// long, so that none of it is left for whatever reads the terminal next.
TEST_P(NonBlockingInputWord, IsReadWholeHoweverLateAndHoweverItEnds)
{
    if (!proc_available()) {
        GTEST_SKIP() << "needs /proc to see the program wait";
    }
    const late_word_case& test = GetParam();
    run program;
    start(program, test.kind);
    feed(program, test.first);
    ASSERT_TRUE(wait_until_waiting_for_input(program)) << "ended, or never slept waiting for input";
    if (test.end_after) {
        stop(program);
    }
    feed(program, test.later);
    if (test.end_after) {
        close(program.feed);
        program.feed = -1;
        ASSERT_EQ(kill(program.child, SIGCONT), 0) << std::strerror(errno);
    }

    const exit_and_output result = wait_for_end(program);
    ASSERT_TRUE(result.status.has_value()) << "did not exit";
    EXPECT_EQ(*result.status, no_key_status);
    EXPECT_EQ(result.output, expected_output(test.value));
    if (test.kind == source::terminal) {
        EXPECT_FALSE(input_left(program)) << "part of the line was left unread";
    }
}

const std::string long_line_after_the_word = std::string(1500, 'x') + "\n";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Words, NonBlockingInputWord, testing::Values(
    late_word_case{"pipe",                        source::pipe,     "12",  "3 ",                     false, "83"},
    late_word_case{"terminal",                    source::terminal, "12",  "3 \n",                   false, "83"},
    late_word_case{"pipe_ended_right_after_it",   source::pipe,     "12",  "3 ",                     true,  "83"},
    late_word_case{"pipe_ended_inside_it",        source::pipe,     "12",  "3",                      true,  "83"},
    late_word_case{"terminal_line_of_1504_bytes", source::terminal, "17 ", long_line_after_the_word, false, "15"}),
    [](const testing::TestParamInfo<late_word_case>& row) { return std::string(row.param.name); });
// clang-format on

class NonBlockingInput : public testing::TestWithParam<source> {};

// Nothing comes for a while, then the end of the input: the program waits
// without using the CPU, and the end gives the empty word's value.
TEST_P(NonBlockingInput, NoDataThenEndOfInputGivesZeroAndTheWaitUsesNoCPU)
{
    if (!proc_available()) {
        GTEST_SKIP() << "needs /proc to see the program wait";
    }
    run program;
    start(program, GetParam());
    ASSERT_TRUE(wait_until_waiting_for_input(program)) << "ended, or never slept waiting for input";

    const std::optional<process_state> before = read_process_state(program.child);
    constexpr auto waited = std::chrono::milliseconds{500};
    pause_for(waited);
    const std::optional<process_state> after = read_process_state(program.child);
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(ended(program)) << "ended while no input had come";
    // Generous: a program that spins takes most of a CPU over the period,
    // one that waits nothing measurable.
    const long ticks_a_second = sysconf(_SC_CLK_TCK);
    const long most = ticks_a_second * waited.count() / 1000 / 5;
    EXPECT_LE(after->cpu_ticks - before->cpu_ticks, most)
        << "CPU ticks while waiting, of " << ticks_a_second << " a second";

    if (GetParam() == source::pipe) {
        close(program.feed);
        program.feed = -1;
    } else {
        feed(program, "\x04"); // the end-of-file character, at the start of a line
    }
    const exit_and_output result = wait_for_end(program);
    ASSERT_TRUE(result.status.has_value()) << "did not exit";
    EXPECT_EQ(*result.status, no_key_status);
    EXPECT_EQ(result.output, expected_output("0"));
}

INSTANTIATE_TEST_SUITE_P(Sources, NonBlockingInput, testing::Values(source::pipe, source::terminal),
                         [](const testing::TestParamInfo<source>& row) {
                             return std::string(row.param == source::pipe ? "pipe" : "terminal");
                         });

} // namespace
