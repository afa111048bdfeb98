#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <vector>

// Runs octdec in a session of its own whose controlling terminal is a fresh
// pseudo-terminal; the test plays the terminal's user through its master side.
namespace pty_test {

using namespace std::chrono_literals;

enum class output_to { terminal, file, broken_pipe, closed };
enum class input_from { terminal, file, closed };

struct launch {
    input_from input = input_from::terminal;
    std::string input_text; // for input_from::file
    output_to output = output_to::terminal;
    bool controlling_terminal = true;
    bool ignore_hangup = false;     // as under nohup
    std::vector<int> ignored;       // more signals ignored from the start
    std::vector<int> blocked;       // signals blocked from the start
    std::string typed_before_start; // bytes already waiting in the terminal
    // As under a shell with job control: the program's process group is not
    // orphaned, so stop signals stop it, and move_to_background() and
    // move_to_foreground() give the terminal to another group and back.
    bool job_control = false;
    bool start_in_background = false;     // with job_control
    std::vector<std::string> environment; // added to the program's
};

// The program under test: OCTDEC_PROGRAM in the environment (another build
// of it, say), or the one built with these tests. It is started through the
// emulator that runs programs of the target machine, if there is one. A
// library to preload goes into the program alone, not into these tests, and
// needs the dynamically linked program they were built with.
struct program_command {
    std::vector<std::string> words;
    std::vector<std::string> environment;
    std::vector<char*> arguments;
    std::vector<char*> variables;
};

// What each test program was built to run (pty_session_program.cpp, with
// the settings of its CMake target): the program's path, a library to
// preload into it or "", the variable that preloads it, and one more
// variable's setting or "".
struct tested_program {
    const char* path;
    const char* preload;
    const char* preload_variable;
    const char* preload_setting;
};
extern const tested_program program_under_test;

// Fills in the program's words and environment, the variables `added` in
// place of any of the same name.
void prepare_command(program_command& command, const std::vector<std::string>& added = {});

struct exit_result {
    bool exited = false; // false: ended by a signal
    int code = 0;        // exit status, or the signal number
};

struct session {
    int master = -1;
    int terminal = -1; // the test's own descriptor of the terminal
    pid_t child = -1;
    std::string input_file;      // what input_from::file reads
    int input = -1;              // the test's descriptor of it, sharing the program's offset
    std::string output_file;     // where output_to::file writes
    std::string screen;          // all the terminal has shown so far
    termios initial{};           // the terminal's settings as the program found them
    int foreground_control = -1; // job_control: commands to the group that holds the terminal
    int foreground_answer = -1;  // and its answers

    session() = default;
    session(const session&) = delete;
    session& operator=(const session&) = delete;
    session(session&&) = delete;
    session& operator=(session&&) = delete;
    ~session();
};

// Whether the program runs under an emulator (qemu-user, cross-compiled).
bool runs_under_emulator();

// Opens the pseudo-terminal and starts the program; `adjust` may change the
// terminal's settings first. Fails the current test on any setup error.
void start(session& run, const launch& how, void (*adjust)(termios&) = nullptr);

// Fail the current test unless the program ends, in time, with exit status
// `code`, or by the signal `signal_number`.
void expect_exit(session& run, int code);
void expect_ended_by(session& run, int signal_number);

// Fail the current test unless the terminal's mode is the one found before
// the program started.
void expect_mode_given_back(const session& run);

// What start() does: returns what failed, or nothing once the program runs.
std::string start_program(session& run, const launch& how, void (*adjust)(termios&));

// A pseudo-terminal of 80x24, both ends close-on-exec and neither the
// caller's controlling terminal; an empty string, or what failed.
std::string open_pseudo_terminal(int& master, int& terminal, std::string& terminal_name);

// Types on the terminal's keyboard; type() fails the test where this is false.
void type(session& run, std::string_view bytes);
bool type_bytes(session& run, std::string_view bytes);

// Reads what the terminal shows until `text` has appeared (or time runs out).
bool wait_for_screen(session& run, std::string_view text, std::chrono::milliseconds limit = 10s);

// Collects whatever the terminal shows within `period`.
void drain_screen(session& run, std::chrono::milliseconds period);

// Waits until the program has put its terminal into single-key mode.
bool wait_for_single_key_mode(const session& run, std::chrono::milliseconds limit = 10s);

std::optional<exit_result> wait_for_exit(session& run, std::chrono::milliseconds limit = 10s);

// Waits until the program sleeps, as in its read of the key (a stop that
// comes earlier, between the mode's set and its check, takes another way),
// with `signal_number` (if not 0) no longer pending: its handler has run.
// Where /proc does not tell (not Linux), it returns at once.
bool wait_for_sleep(const session& run, int signal_number = 0, std::chrono::milliseconds limit = 10s);

// Waits until the program has stopped; the signal that stopped it.
std::optional<int> wait_for_stop(session& run, std::chrono::milliseconds limit = 10s);

// With launch::job_control: gives the terminal's foreground to another
// process group of the session, or back to the program's. False on failure.
bool move_to_background(session& run);
bool move_to_foreground(session& run);

// Whether the program is still running after `period`.
bool still_running_after(const session& run, std::chrono::milliseconds period);

// The terminal's settings now; terminal_settings() fails the test where
// read_settings() cannot read them.
termios terminal_settings(const session& run);
bool read_settings(const session& run, termios& settings);
bool same_settings(const termios& left, const termios& right);

// Bytes still waiting in the terminal's input, for whatever would read next,
// once the program has ended (one still running is killed first).
std::string unread_input(session& run);

std::string read_file(const std::string& path);

} // namespace pty_test
