// Preloaded into the program by the fault tests: fails one call to the
// terminal or to the signal machinery with an error, as the kernel could,
// without making it. Which one comes from the environment: OCTDEC_FAIL_CALL
// (open, tcgetattr, tcsetattr, tcgetpgrp, read, sigaction, sigprocmask, kill
// or getpid), OCTDEC_FAIL_AT (its count, from 1: the third tcgetattr() is 3),
// OCTDEC_FAIL_ERROR (EINTR, EIO, EINVAL or EPERM; getpid() fails by
// returning -1) and, for sigaction() and kill(), OCTDEC_FAIL_SIGNAL: only the
// calls for that signal number count. Only calls to the terminal count among
// open() (of /dev/tty) and read() (from anything but standard input).
// OCTDEC_PAUSE_AT=N and OCTDEC_PAUSE_FILE=PATH instead hold the Nth
// tcsetattr() until PATH exists, having made PATH.paused to say so: the test
// then acts while the program is inside that call. On Linux,
// OCTDEC_NO_SIGNALFD=1 makes every signalfd() fail (EMFILE), so that SIGTSTP
// goes through its handler as on the other systems. Everything is looked up
// before main(), so that the calls made in signal handlers stay
// async-signal-safe.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE // RTLD_NEXT, in glibc
#endif
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/signalfd.h>
#endif

namespace {

enum class call { none, open, tcgetattr, tcsetattr, tcgetpgrp, read, sigaction, sigprocmask, kill, getpid, count };

struct fault {
    call which = call::none;
    long at = 0;
    int error = 0;
    int signal_number = 0; // 0: any
};

fault wanted;
long pause_at = 0;
const char* pause_file = nullptr;
std::array<char, 4096> paused_file{}; // its path, made before a handler may need it
long tcsetattr_calls = 0;
// NOLINTNEXTLINE(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays): indexed by call
long counts[static_cast<int>(call::count)] = {};

using open_function = int(const char*, int, ...);
using tcgetattr_function = int(int, termios*);
using tcsetattr_function = int(int, int, const termios*);
using read_function = ssize_t(int, void*, size_t);
using tcgetpgrp_function = pid_t(int);
using sigaction_function = int(int, const struct sigaction*, struct sigaction*);
using sigprocmask_function = int(int, const sigset_t*, sigset_t*);
using kill_function = int(pid_t, int);
using getpid_function = pid_t();
open_function* real_open = nullptr;
tcgetattr_function* real_tcgetattr = nullptr;
tcsetattr_function* real_tcsetattr = nullptr;
read_function* real_read = nullptr;
tcgetpgrp_function* real_tcgetpgrp = nullptr;
sigaction_function* real_sigaction = nullptr;
sigprocmask_function* real_sigprocmask = nullptr;
kill_function* real_kill = nullptr;
getpid_function* real_getpid = nullptr;

template <typename function>
function* next(const char* name)
{
    // POSIX makes the object pointer from dlsym() convertible to a function's.
    return reinterpret_cast<function*>(dlsym(RTLD_NEXT, name)); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// The C library's function, looked up now where a call comes before prepare()
// has run (a sanitizer's runtime sets up its signal handling first).
template <typename function>
function* real(function*& found, const char* name)
{
    if (found == nullptr) {
        found = next<function>(name);
    }
    return found;
}

call named(std::string_view name)
{
    for (const auto& [text, value] : {std::pair{"open", call::open}, std::pair{"tcgetattr", call::tcgetattr},
                                      std::pair{"tcsetattr", call::tcsetattr}, std::pair{"tcgetpgrp", call::tcgetpgrp},
                                      std::pair{"read", call::read}, std::pair{"sigaction", call::sigaction},
                                      std::pair{"sigprocmask", call::sigprocmask}, std::pair{"kill", call::kill},
                                      std::pair{"getpid", call::getpid}}) {
        if (name == text) {
            return value;
        }
    }
    return call::none;
}

__attribute__((constructor)) void prepare()
{
    real_open = next<open_function>("open");
    real_tcgetattr = next<tcgetattr_function>("tcgetattr");
    real_tcsetattr = next<tcsetattr_function>("tcsetattr");
    real_read = next<read_function>("read");
    real_tcgetpgrp = next<tcgetpgrp_function>("tcgetpgrp");
    real_sigaction = next<sigaction_function>("sigaction");
    real_sigprocmask = next<sigprocmask_function>("sigprocmask");
    real_kill = next<kill_function>("kill");
    real_getpid = next<getpid_function>("getpid");
    const char* pause = std::getenv("OCTDEC_PAUSE_AT");
    const char* pause_path = std::getenv("OCTDEC_PAUSE_FILE");
    const std::string_view suffix = ".paused";
    if (pause != nullptr && pause_path != nullptr && std::strlen(pause_path) + suffix.size() < paused_file.size()) {
        pause_at = std::strtol(pause, nullptr, 10);
        pause_file = pause_path;
        const std::size_t length = std::strlen(pause_path);
        std::memcpy(paused_file.data(), pause_path, length);
        std::memcpy(paused_file.data() + length, suffix.data(), suffix.size());
    }
    const char* which = std::getenv("OCTDEC_FAIL_CALL");
    const char* at = std::getenv("OCTDEC_FAIL_AT");
    const char* error = std::getenv("OCTDEC_FAIL_ERROR");
    if (which == nullptr || at == nullptr || error == nullptr) {
        return;
    }
    wanted.which = named(which);
    wanted.at = std::strtol(at, nullptr, 10);
    for (const auto& [text, value] :
         {std::pair{"EINTR", EINTR}, std::pair{"EIO", EIO}, std::pair{"EINVAL", EINVAL}, std::pair{"EPERM", EPERM}}) {
        if (std::string_view{error} == text) {
            wanted.error = value;
        }
    }
    const char* signal_number = std::getenv("OCTDEC_FAIL_SIGNAL");
    wanted.signal_number = signal_number == nullptr ? 0 : static_cast<int>(std::strtol(signal_number, nullptr, 10));
}

// Whether this call (for `signal_number`, where that counts) is the one to
// fail; errno is set if so.
bool fails(call which, int signal_number = 0)
{
    if (which != wanted.which || (wanted.signal_number != 0 && signal_number != wanted.signal_number) ||
        ++counts[static_cast<int>(which)] != wanted.at) {
        return false;
    }
    errno = wanted.error;
    return true;
}

} // namespace

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name): the C library's names are reserved ones
extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        // NOLINTBEGIN(cppcoreguidelines-pro-bounds-array-to-pointer-decay,cppcoreguidelines-pro-type-vararg): open()'s
        // own interface
        std::va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
        // NOLINTEND(cppcoreguidelines-pro-bounds-array-to-pointer-decay,cppcoreguidelines-pro-type-vararg)
    }
    if (std::strcmp(path, "/dev/tty") == 0 && fails(call::open)) {
        return -1;
    }
    // cppcheck-suppress CastAddressToIntegerAtReturn ; it takes real_open() for the pointer, not for its call
    return real_open(path, flags, mode);
}

extern "C" int tcgetattr(int descriptor, termios* mode)
{
    return fails(call::tcgetattr) ? -1 : real_tcgetattr(descriptor, mode);
}

// Says that the call is held, then waits for the test's word to go on.
void hold_until_released()
{
    // cppcheck-suppress AssignmentAddressToInteger ; it takes real_open() for the pointer, not for its call
    const int said = real_open(paused_file.data(), O_WRONLY | O_CREAT, 0600);
    if (said >= 0) {
        close(said);
    }
    const timespec a_while{0, 1'000'000};
    while (access(pause_file, F_OK) != 0) {
        nanosleep(&a_while, nullptr);
    }
}

extern "C" int tcsetattr(int descriptor, int when, const termios* mode)
{
    if (pause_at != 0 && ++tcsetattr_calls == pause_at) {
        hold_until_released();
    }
    return fails(call::tcsetattr) ? -1 : real_tcsetattr(descriptor, when, mode);
}

extern "C" ssize_t read(int descriptor, void* buffer, size_t size)
{
    return descriptor != STDIN_FILENO && fails(call::read) ? -1 : real_read(descriptor, buffer, size);
}
extern "C" pid_t tcgetpgrp(int descriptor)
{
    return fails(call::tcgetpgrp) ? -1 : real(real_tcgetpgrp, "tcgetpgrp")(descriptor);
}

extern "C" int sigaction(int signal_number, const struct sigaction* action, struct sigaction* previous)
{
    return fails(call::sigaction, signal_number) ? -1
                                                 : real(real_sigaction, "sigaction")(signal_number, action, previous);
}

extern "C" int sigprocmask(int how, const sigset_t* mask, sigset_t* previous)
{
    return fails(call::sigprocmask) ? -1 : real(real_sigprocmask, "sigprocmask")(how, mask, previous);
}

extern "C" int kill(pid_t process, int signal_number)
{
    return fails(call::kill, signal_number) ? -1 : real(real_kill, "kill")(process, signal_number);
}

extern "C" pid_t getpid()
{
    return fails(call::getpid) ? -1 : real(real_getpid, "getpid")();
}

#ifdef __linux__
using signalfd_function = int(int, const sigset_t*, int);

extern "C" int signalfd(int descriptor, const sigset_t* mask, int flags)
{
    const char* refused = std::getenv("OCTDEC_NO_SIGNALFD");
    if (refused != nullptr && std::string_view{refused} == "1") {
        errno = EMFILE;
        return -1;
    }
    static signalfd_function* real_signalfd = nullptr;
    return real(real_signalfd, "signalfd")(descriptor, mask, flags);
}
#endif
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
