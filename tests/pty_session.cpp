// The harness's dealings with the system, kept apart from GoogleTest so that
// the strict build checks them against POSIX alone. The pseudo-terminal
// functions are XSI in POSIX.1-2008 (and every Unix has them).
#if !defined(_XOPEN_SOURCE) && defined(_POSIX_C_SOURCE)
#define _XOPEN_SOURCE 700
#endif

#include "pty_session.hpp"
#include "key_test_support.hpp"
#include "target_emulator.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern "C" {
extern char** environ; // NOLINT(readability-redundant-declaration): POSIX leaves declaring it to the program
}

namespace pty_test {
namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::string_literals;

using key_test::pause_for;

int milliseconds_left(clock_type::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string temporary_path(const char* stem)
{
    std::string name = "/tmp/octdec-"s + stem + "-XXXXXX";
    const int descriptor = mkstemp(name.data());
    if (descriptor >= 0) {
        close(descriptor);
    }
    return name;
}

// The loader splits LD_PRELOAD at blanks and colons, so the library goes by
// a link to it in a private directory made under /tmp, whose path has
// neither, wherever the build directory is. Made at the first use, removed
// when the test process ends; without it the library goes by its own path.
std::array<char, 64> preload_directory{};
std::array<char, 128> preload_link{};

void remove_preload_link()
{
    unlink(preload_link.data());
    rmdir(preload_directory.data());
}

const char* preload_path(const char* library)
{
    if (preload_link[0] != '\0') {
        return preload_link.data();
    }
    constexpr std::string_view directory_template = "/tmp/octdec-preload-XXXXXX";
    std::copy(directory_template.begin(), directory_template.end(), preload_directory.begin());
    if (mkdtemp(preload_directory.data()) == nullptr) {
        return library;
    }
    const std::string link = std::string{preload_directory.data()} + "/preloaded.so";
    if (link.size() >= preload_link.size() || symlink(library, link.c_str()) != 0) {
        rmdir(preload_directory.data());
        return library;
    }
    std::copy(link.begin(), link.end(), preload_link.begin());
    if (std::atexit(remove_preload_link) != 0) {
        remove_preload_link();
        preload_link.fill('\0');
        return library;
    }
    return preload_link.data();
}

void point_at(std::vector<std::string>& strings, std::vector<char*>& pointers)
{
    pointers.clear();
    std::transform(strings.begin(), strings.end(), std::back_inserter(pointers),
                   [](std::string& text) { return text.data(); });
    pointers.push_back(nullptr);
}

// The descriptors of a job-control run: the test's commands (one byte: 'b'
// background, 'f' foreground) and the answers, each end in its process.
struct job_pipes {
    std::array<int, 2> commands{-1, -1};
    std::array<int, 2> answers{-1, -1};
};

// In the program's process (a session leader), before it becomes the
// program: a process of the session in a group of its own, which holds the
// terminal's foreground whenever the program is in the background, and its
// child in the program's group, whose parent in another group of the same
// session keeps that group from being orphaned (the kernel does not stop an
// orphaned group on SIGTSTP, SIGTTIN or SIGTTOU). Both end when the test
// closes its end of the commands, or when the other one ends. Only
// async-signal-safe calls.
bool start_job_control(int terminal, const job_pipes& pipes, bool in_background)
{
    const pid_t program = getpid();
    std::array<int, 2> ready{};
    if (pipe(ready.data()) != 0) {
        return false;
    }
    const pid_t controller = fork();
    if (controller < 0) {
        return false;
    }
    if (controller == 0) {
        // Its ends of the pipes only: the test's ends closed are the signal to end.
        close(pipes.commands[1]);
        close(pipes.answers[0]);
        close(ready[0]);
        setpgid(0, 0);
        std::array<int, 2> alive{};
        if (pipe(alive.data()) != 0) {
            _exit(1);
        }
        const pid_t anchor = fork();
        if (anchor == 0) {
            for (const int end : {alive[1], ready[1], pipes.commands[0], pipes.answers[1]}) {
                close(end);
            }
            setpgid(0, program);
            char ignored = 0;
            while (read(alive[0], &ignored, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(alive[0]);
        (void)signal(SIGTTOU, SIG_IGN); // tcsetpgrp() from the background
        if (anchor < 0 || setpgid(anchor, program) != 0 || (in_background && tcsetpgrp(terminal, getpgrp()) != 0)) {
            _exit(1);
        }
        if (write(ready[1], "r", 1) != 1) {
            _exit(1);
        }
        close(ready[1]);
        for (;;) {
            char command = 0;
            const ssize_t count = read(pipes.commands[0], &command, 1);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count != 1) {
                _exit(0);
            }
            const bool moved = tcsetpgrp(terminal, command == 'b' ? getpgrp() : program) == 0;
            const char answer = moved ? command : '!';
            if (write(pipes.answers[1], &answer, 1) != 1) {
                _exit(0);
            }
        }
    }
    close(ready[1]);
    char answer = 0;
    ssize_t count = 0;
    while ((count = read(ready[0], &answer, 1)) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    return count == 1;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_program(const launch& how, const char* terminal_name, int input, const char* output_path,
                                 const program_command& command, const job_pipes& pipes)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : how.blocked) {
        sigaddset(&blocked, signal_number);
    }
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGWINCH}) {
        (void)signal(signal_number, SIG_DFL);
    }
    if (how.ignore_hangup) {
        (void)signal(SIGHUP, SIG_IGN);
    }
    for (const int signal_number : how.ignored) {
        (void)signal(signal_number, SIG_IGN);
    }
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    setsid();
    int terminal = -1;
    if (how.controlling_terminal) {
        terminal = open(terminal_name, O_RDWR);
        if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) {
            _exit(120);
        }
    } else {
        terminal = open("/dev/null", O_RDWR);
    }
    if (how.job_control && !start_job_control(terminal, pipes, how.start_in_background)) {
        _exit(122);
    }
    dup2(terminal, STDERR_FILENO);

    if (how.input == input_from::file) {
        dup2(input, STDIN_FILENO);
    } else {
        dup2(terminal, STDIN_FILENO);
    }

    switch (how.output) {
    case output_to::terminal:
        dup2(terminal, STDOUT_FILENO);
        break;
    case output_to::file: {
        const int output = open(output_path, O_WRONLY | O_TRUNC);
        dup2(output, STDOUT_FILENO);
        close(output);
        break;
    }
    case output_to::broken_pipe: {
        std::array<int, 2> ends{};
        if (pipe(ends.data()) != 0) {
            _exit(121);
        }
        close(ends[0]);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        break;
    }
    case output_to::closed:
        close(STDOUT_FILENO);
        break;
    }
    if (how.input == input_from::closed) {
        close(STDIN_FILENO);
    }
    if (terminal > STDERR_FILENO) {
        close(terminal);
    }
    execve(command.arguments[0], command.arguments.data(), command.variables.data());
    _exit(127);
}

} // namespace

void prepare_command(program_command& command, const std::vector<std::string>& added)
{
    const char* const preload = program_under_test.preload;
    const bool preloading = *preload != '\0';
    const char* program = preloading ? nullptr : std::getenv("OCTDEC_PROGRAM");
    command.words.assign(target_emulator.begin(), target_emulator.end());
    command.words.emplace_back(program != nullptr && *program != '\0' ? program : program_under_test.path);
    const std::string preload_variable = std::string{program_under_test.preload_variable} + "=";
    const char* const preload_setting = program_under_test.preload_setting;
    // An added variable takes the place of one of the same name.
    const auto replaced = [&added](std::string_view variable) {
        return std::any_of(added.begin(), added.end(), [variable](const std::string& each) {
            const std::size_t name_end = each.find('=');
            return variable.substr(0, name_end + 1) == std::string_view{each}.substr(0, name_end + 1);
        });
    };
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view{*variable}.starts_with(preload_variable) && !replaced(*variable)) {
            command.environment.emplace_back(*variable);
        }
    }
    if (preloading) {
        command.environment.push_back(std::string{preload_variable}.append(preload_path(preload)));
        if (*preload_setting != '\0') {
            command.environment.emplace_back(preload_setting);
        }
    }
    command.environment.insert(command.environment.end(), added.begin(), added.end());
    point_at(command.words, command.arguments);
    point_at(command.environment, command.variables);
}

session::~session()
{
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    for (const int descriptor : {terminal, input, foreground_control, foreground_answer}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    if (master >= 0) {
        close(master);
    }
    for (const std::string* path : {&input_file, &output_file}) {
        if (!path->empty()) {
            unlink(path->c_str());
        }
    }
}

bool runs_under_emulator()
{
    return !target_emulator.empty();
}

std::string open_pseudo_terminal(int& master, int& terminal, std::string& terminal_name)
{
    const auto failed = [](const char* step) { return std::string{step} + ": " + std::strerror(errno); };
    // O_CLOEXEC is set apart: posix_openpt() need not take it (macOS).
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return failed("opening a pseudo-terminal");
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        return failed("ptsname");
    }
    terminal_name = name;
    terminal = open(terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) {
        return failed(terminal_name.c_str());
    }
    const winsize size{24, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    return {};
}

std::string start_program(session& run, const launch& how, void (*adjust)(termios&))
{
    const auto failed = [](const char* step) { return std::string{step} + ": " + std::strerror(errno); };
    std::string terminal_name;
    if (std::string opened = open_pseudo_terminal(run.master, run.terminal, terminal_name); !opened.empty()) {
        return opened;
    }
    if (adjust != nullptr) {
        termios settings{};
        if (!read_settings(run, settings)) {
            return failed("tcgetattr");
        }
        adjust(settings);
        if (tcsetattr(run.terminal, TCSANOW, &settings) != 0) {
            return failed("tcsetattr");
        }
    }
    if (!read_settings(run, run.initial)) {
        return failed("tcgetattr");
    }
    if (!type_bytes(run, how.typed_before_start)) {
        return failed("typing before the start");
    }

    if (how.input == input_from::file) {
        run.input_file = temporary_path("input");
        const std::string& input_path = run.input_file;
        const int input = open(input_path.c_str(), O_WRONLY | O_TRUNC);
        if (input < 0) {
            return failed(input_path.c_str());
        }
        const ssize_t written = write(input, how.input_text.data(), how.input_text.size());
        close(input);
        if (written != static_cast<ssize_t>(how.input_text.size())) {
            return failed("writing the input file");
        }
        // Shared with the program, so the test sees where it left the offset.
        run.input = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (run.input < 0) {
            return failed(input_path.c_str());
        }
    }
    if (how.output == output_to::file) {
        run.output_file = temporary_path("output");
    }

    job_pipes pipes;
    if (how.job_control) {
        const auto make_pipe = [](std::array<int, 2>& ends) {
            return pipe(ends.data()) == 0 && fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 &&
                   fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
        };
        if (!make_pipe(pipes.commands) || !make_pipe(pipes.answers)) {
            return failed("pipe");
        }
        run.foreground_control = pipes.commands[1];
        run.foreground_answer = pipes.answers[0];
    }

    program_command command;
    prepare_command(command, how.environment);
    run.child = fork();
    if (run.child < 0) {
        return failed("fork");
    }
    if (run.child == 0) {
        become_program(how, terminal_name.c_str(), run.input, run.output_file.c_str(), command, pipes);
    }
    for (const int end : {pipes.commands[0], pipes.answers[1]}) {
        if (end >= 0) {
            close(end);
        }
    }
    return {};
}

bool type_bytes(session& run, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(run.master, bytes.data(), bytes.size());
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool read_settings(const session& run, termios& settings)
{
    return tcgetattr(run.terminal, &settings) == 0;
}

namespace {

// Adds what the terminal shows next to the screen; false once nothing more
// comes before `deadline`.
bool read_screen(session& run, clock_type::time_point deadline)
{
    pollfd watch{run.master, POLLIN, 0};
    if (poll(&watch, 1, milliseconds_left(deadline)) <= 0) {
        return false;
    }
    std::array<char, 512> buffer{};
    const ssize_t count = read(run.master, buffer.data(), buffer.size());
    if (count <= 0) {
        return false;
    }
    run.screen.append(buffer.data(), static_cast<std::size_t>(count));
    return true;
}

} // namespace

bool wait_for_screen(session& run, std::string_view text, std::chrono::milliseconds limit)
{
    const auto deadline = clock_type::now() + limit;
    while (run.screen.find(text) == std::string::npos) {
        if (!read_screen(run, deadline)) {
            return false;
        }
    }
    return true;
}

void drain_screen(session& run, std::chrono::milliseconds period)
{
    const auto deadline = clock_type::now() + period;
    while (read_screen(run, deadline)) {
    }
}

bool wait_for_single_key_mode(const session& run, std::chrono::milliseconds limit)
{
    const auto deadline = clock_type::now() + limit;
    while (clock_type::now() < deadline) {
        termios settings{};
        if (read_settings(run, settings) && key_test::is_single_key(settings)) {
            return true;
        }
        pause_for(1ms);
    }
    return false;
}

std::optional<exit_result> wait_for_exit(session& run, std::chrono::milliseconds limit)
{
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(run.child, &status, WNOHANG);
        if (ended == run.child) {
            run.child = -1;
            if (WIFEXITED(status)) {
                return exit_result{true, WEXITSTATUS(status)};
            }
            return exit_result{false, WTERMSIG(status)};
        }
        if (ended < 0 || clock_type::now() >= deadline) {
            return std::nullopt;
        }
        pause_for(1ms);
    }
}

namespace {

// Whether the hexadecimal signal mask after `field` in /proc's status of a
// process has `signal_number`.
bool mask_has(const std::string& status, std::string_view field, int signal_number)
{
    const std::size_t field_at = status.find(field);
    if (field_at == std::string::npos) {
        return false;
    }
    const std::size_t end = status.find('\n', field_at);
    const std::string hex = status.substr(field_at + field.size(), end - field_at - field.size());
    const unsigned long long mask = std::strtoull(hex.c_str(), nullptr, 16);
    constexpr int bits = 64;
    return signal_number > 0 && signal_number <= bits && ((mask >> (signal_number - 1)) & 1U) != 0;
}

} // namespace

bool wait_for_sleep(const session& run, int signal_number, std::chrono::milliseconds limit)
{
    const std::string path = "/proc/" + std::to_string(run.child) + "/status";
    const auto deadline = clock_type::now() + limit;
    while (clock_type::now() < deadline) {
        const std::string status = read_file(path);
        if (status.find("State:") == std::string::npos) {
            return true; // no /proc here
        }
        const bool sleeping = status.find("State:\tS") != std::string::npos;
        const bool pending =
            mask_has(status, "SigPnd:\t", signal_number) || mask_has(status, "ShdPnd:\t", signal_number);
        if (sleeping && !pending) {
            return true;
        }
        pause_for(1ms);
    }
    return false;
}

std::optional<int> wait_for_stop(session& run, std::chrono::milliseconds limit)
{
    const auto deadline = clock_type::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t changed = waitpid(run.child, &status, WNOHANG | WUNTRACED);
        if (changed == run.child) {
            if (WIFSTOPPED(status)) {
                return WSTOPSIG(status);
            }
            run.child = -1; // ended instead
            return std::nullopt;
        }
        if (changed < 0 || clock_type::now() >= deadline) {
            return std::nullopt;
        }
        pause_for(1ms);
    }
}

namespace {

bool command_foreground(session& run, char command)
{
    if (write(run.foreground_control, &command, 1) != 1) {
        return false;
    }
    pollfd watch{run.foreground_answer, POLLIN, 0};
    char answer = 0;
    constexpr int limit_ms = 10'000;
    return poll(&watch, 1, limit_ms) == 1 && read(run.foreground_answer, &answer, 1) == 1 && answer == command;
}

} // namespace

bool move_to_background(session& run)
{
    return command_foreground(run, 'b');
}

bool move_to_foreground(session& run)
{
    return command_foreground(run, 'f');
}

bool still_running_after(const session& run, std::chrono::milliseconds period)
{
    pause_for(period);
    int status = 0;
    return waitpid(run.child, &status, WNOHANG) == 0;
}

bool same_settings(const termios& left, const termios& right)
{
    return left.c_iflag == right.c_iflag && left.c_oflag == right.c_oflag && left.c_cflag == right.c_cflag &&
           left.c_lflag == right.c_lflag && std::memcmp(&left.c_cc, &right.c_cc, sizeof left.c_cc) == 0 &&
           cfgetispeed(&left) == cfgetispeed(&right) && cfgetospeed(&left) == cfgetospeed(&right);
}

std::string unread_input(session& run)
{
    // A program still running (the test has failed already) is ended first,
    // or it could put line mode back in the middle of the reading and leave
    // it waiting for a line forever.
    if (run.child > 0) {
        kill(run.child, SIGKILL);
        waitpid(run.child, nullptr, 0);
        run.child = -1;
    }
    std::string unread;
    // Line mode would hold back a partial line, so look without it, and
    // without any translation of what is there.
    termios raw{};
    if (!read_settings(run, raw)) {
        return unread;
    }
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(run.terminal, TCSANOW, &raw);
    std::array<char, 256> buffer{};
    for (;;) {
        const ssize_t count = read(run.terminal, buffer.data(), buffer.size());
        if (count <= 0) {
            return unread;
        }
        unread.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

std::string read_file(const std::string& path)
{
    std::string contents;
    const int file = open(path.c_str(), O_RDONLY);
    if (file < 0) {
        return contents;
    }
    std::array<char, 512> buffer{};
    ssize_t count = 0;
    while ((count = read(file, buffer.data(), buffer.size())) > 0) {
        contents.append(buffer.data(), static_cast<std::size_t>(count));
    }
    close(file);
    return contents;
}

} // namespace pty_test
