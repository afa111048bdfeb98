// Preloaded into the program by the fault tests: fails one call to the
// terminal or to the signal machinery with an error, as the kernel could,
// without making it. The call is named by its role in the key wait, told
// apart by its arguments and by what came before it, so that the same call
// is failed however the calls are ordered:
//   open         the open of /dev/tty
//   read_mode    tcgetattr() before the single-key mode was first set
//   probe        tcsetattr() of a mode with line input on, before that set
//   set          tcsetattr() of a single-key mode (line input off)
//   check        tcgetattr() right after a set
//   look         tcgetattr() with the single-key mode on, before a restore
//   restore      tcsetattr() of a mode with line input on, after a set
//   reread       tcgetattr() once the mode was given back (a continue)
//   foreground   tcgetpgrp()
//   key_read     read() from anything but standard input
//   arm          sigprocmask(SIG_BLOCK) of a set holding SIGTSTP
//   watch        signalfd()
//   handler      sigaction() installing a handler
//   put_back     sigaction() to SIG_IGN of a signal found ignored
//   to_default   sigaction() to SIG_DFL
//   disposition  sigaction() that only asks
//   pending      sigpending()
//   let_go       sigprocmask(SIG_SETMASK) to less than the wait's mask
//   reblock      sigprocmask(SIG_SETMASK) to the wait's mask again
//   disarm       sigprocmask(SIG_SETMASK) to the mask found by arm
//   end          sigprocmask(SIG_UNBLOCK)
//   raise        kill()
//   own_pid      getpid() (fails by returning -1)
// OCTDEC_FAIL_ROLE names it, OCTDEC_FAIL_AT its count within that role
// (from 1), OCTDEC_FAIL_ERROR the error (EINTR, EAGAIN, EIO, EINVAL, EPERM
// or EMFILE) and, for sigaction() and kill(), OCTDEC_FAIL_SIGNAL the only
// signal number whose calls count. OCTDEC_PAUSE_ROLE=ROLE and
// OCTDEC_PAUSE_FILE=PATH instead hold the first call of that role (set,
// check or restore) until PATH exists, having made PATH.paused to say so: the test
// then acts while the program is inside that call. Everything is looked up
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

enum class role {
    none,
    open,
    read_mode,
    probe,
    set,
    check,
    look,
    restore,
    reread,
    foreground,
    key_read,
    arm,
    watch,
    handler,
    put_back,
    to_default,
    disposition,
    pending,
    let_go,
    reblock,
    disarm,
    end,
    raise,
    own_pid,
    count
};

constexpr std::array<std::pair<std::string_view, role>, static_cast<std::size_t>(role::count) - 1> role_names{{
    {"open", role::open},
    {"read_mode", role::read_mode},
    {"probe", role::probe},
    {"set", role::set},
    {"check", role::check},
    {"look", role::look},
    {"restore", role::restore},
    {"reread", role::reread},
    {"foreground", role::foreground},
    {"key_read", role::key_read},
    {"arm", role::arm},
    {"watch", role::watch},
    {"handler", role::handler},
    {"put_back", role::put_back},
    {"to_default", role::to_default},
    {"disposition", role::disposition},
    {"pending", role::pending},
    {"let_go", role::let_go},
    {"reblock", role::reblock},
    {"disarm", role::disarm},
    {"end", role::end},
    {"raise", role::raise},
    {"own_pid", role::own_pid},
}};

struct fault {
    role which = role::none;
    long at = 0;
    int error = 0;
    int signal_number = 0; // 0: any
};

fault wanted;
role pause_role = role::none;
const char* pause_file = nullptr;
std::array<char, 4096> paused_file{}; // its path, made before a handler may need it
std::array<long, static_cast<std::size_t>(role::count)> counts{};

// What the calls so far tell: whether a single-key mode was set, whether the
// last call to the terminal was that set, and the masks of the wait.
bool single_key_set = false;
bool single_key_on = false;
bool right_after_set = false;
bool armed = false;
sigset_t found_mask{};
sigset_t wait_mask{};

using open_function = int(const char*, int, ...);
using tcgetattr_function = int(int, termios*);
using tcsetattr_function = int(int, int, const termios*);
using read_function = ssize_t(int, void*, size_t);
using tcgetpgrp_function = pid_t(int);
using sigaction_function = int(int, const struct sigaction*, struct sigaction*);
using sigprocmask_function = int(int, const sigset_t*, sigset_t*);
using sigpending_function = int(sigset_t*);
using kill_function = int(pid_t, int);
using getpid_function = pid_t();
open_function* real_open = nullptr;
tcgetattr_function* real_tcgetattr = nullptr;
tcsetattr_function* real_tcsetattr = nullptr;
read_function* real_read = nullptr;
tcgetpgrp_function* real_tcgetpgrp = nullptr;
sigaction_function* real_sigaction = nullptr;
sigprocmask_function* real_sigprocmask = nullptr;
sigpending_function* real_sigpending = nullptr;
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

role named(std::string_view name)
{
    for (const auto& [text, value] : role_names) {
        if (name == text) {
            return value;
        }
    }
    return role::none;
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
    real_sigpending = next<sigpending_function>("sigpending");
    real_kill = next<kill_function>("kill");
    real_getpid = next<getpid_function>("getpid");
    const char* pause = std::getenv("OCTDEC_PAUSE_ROLE");
    const char* pause_path = std::getenv("OCTDEC_PAUSE_FILE");
    const std::string_view suffix = ".paused";
    if (pause != nullptr && pause_path != nullptr && std::strlen(pause_path) + suffix.size() < paused_file.size()) {
        pause_role = named(pause);
        pause_file = pause_path;
        const std::size_t length = std::strlen(pause_path);
        std::memcpy(paused_file.data(), pause_path, length);
        std::memcpy(paused_file.data() + length, suffix.data(), suffix.size());
    }
    const char* which = std::getenv("OCTDEC_FAIL_ROLE");
    const char* at = std::getenv("OCTDEC_FAIL_AT");
    const char* error = std::getenv("OCTDEC_FAIL_ERROR");
    if (which == nullptr || at == nullptr || error == nullptr) {
        return;
    }
    wanted.which = named(which);
    wanted.at = std::strtol(at, nullptr, 10);
    for (const auto& [text, value] :
         {std::pair{"EINTR", EINTR}, std::pair{"EAGAIN", EAGAIN}, std::pair{"EIO", EIO}, std::pair{"EINVAL", EINVAL},
          std::pair{"EPERM", EPERM}, std::pair{"EMFILE", EMFILE}}) {
        if (std::string_view{error} == text) {
            wanted.error = value;
        }
    }
    const char* signal_number = std::getenv("OCTDEC_FAIL_SIGNAL");
    wanted.signal_number = signal_number == nullptr ? 0 : static_cast<int>(std::strtol(signal_number, nullptr, 10));
}

// Whether this call, in `which` role (for `signal_number`, where that
// counts), is the one to fail; errno is set if so.
bool fails(role which, int signal_number = 0)
{
    if (which != wanted.which || (wanted.signal_number != 0 && signal_number != wanted.signal_number) ||
        ++counts[static_cast<std::size_t>(which)] != wanted.at) {
        return false;
    }
    errno = wanted.error;
    return true;
}

bool same_signals(const sigset_t& left, const sigset_t& right)
{
    constexpr int highest = 64;
    for (int signal_number = 1; signal_number <= highest; ++signal_number) {
        if (sigismember(&left, signal_number) != sigismember(&right, signal_number)) {
            return false;
        }
    }
    return true;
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

role mode_set_role(const termios& mode)
{
    if ((mode.c_lflag & ICANON) == 0) {
        return role::set;
    }
    return single_key_set ? role::restore : role::probe;
}

role mode_read_role()
{
    if (!single_key_set) {
        return role::read_mode;
    }
    if (right_after_set) {
        return role::check;
    }
    return single_key_on ? role::look : role::reread;
}

role mask_role(int how, const sigset_t* mask)
{
    if (how == SIG_UNBLOCK) {
        return role::end;
    }
    if (how == SIG_BLOCK && mask != nullptr && sigismember(mask, SIGTSTP) == 1) {
        return role::arm;
    }
    if (how != SIG_SETMASK || mask == nullptr || !armed) {
        return role::none;
    }
    if (same_signals(*mask, wait_mask)) {
        return role::reblock;
    }
    return same_signals(*mask, found_mask) ? role::disarm : role::let_go;
}

role action_role(const struct sigaction* action)
{
    if (action == nullptr) {
        return role::disposition;
    }
    if (action->sa_handler == SIG_DFL) {
        return role::to_default;
    }
    return action->sa_handler == SIG_IGN ? role::put_back : role::handler;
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
    if (std::strcmp(path, "/dev/tty") == 0 && fails(role::open)) {
        return -1;
    }
    // cppcheck-suppress CastAddressToIntegerAtReturn ; it takes real_open() for the pointer, not for its call
    return real_open(path, flags, mode);
}

extern "C" int tcgetattr(int descriptor, termios* mode)
{
    const role which = mode_read_role();
    right_after_set = false;
    if (which == pause_role) {
        pause_role = role::none;
        hold_until_released();
    }
    return fails(which) ? -1 : real_tcgetattr(descriptor, mode);
}

extern "C" int tcsetattr(int descriptor, int when, const termios* mode)
{
    const role which = mode_set_role(*mode);
    if (which == pause_role) {
        pause_role = role::none;
        hold_until_released();
    }
    if (fails(which)) {
        right_after_set = false;
        return -1;
    }
    const int result = real_tcsetattr(descriptor, when, mode);
    if (result == 0 && which == role::set) {
        single_key_set = true;
        single_key_on = true;
    } else if (result == 0 && which == role::restore) {
        single_key_on = false;
    }
    right_after_set = which == role::set;
    return result;
}

extern "C" ssize_t read(int descriptor, void* buffer, size_t size)
{
    return descriptor != STDIN_FILENO && fails(role::key_read) ? -1 : real_read(descriptor, buffer, size);
}

extern "C" pid_t tcgetpgrp(int descriptor)
{
    return fails(role::foreground) ? -1 : real(real_tcgetpgrp, "tcgetpgrp")(descriptor);
}

extern "C" int sigaction(int signal_number, const struct sigaction* action, struct sigaction* previous)
{
    return fails(action_role(action), signal_number)
               ? -1
               : real(real_sigaction, "sigaction")(signal_number, action, previous);
}

extern "C" int sigprocmask(int how, const sigset_t* mask, sigset_t* previous)
{
    const role which = mask_role(how, mask);
    if (fails(which)) {
        return -1;
    }
    sigset_t before{};
    const int result = real(real_sigprocmask, "sigprocmask")(how, mask, &before);
    if (result == 0 && which == role::arm && !armed) {
        armed = true;
        found_mask = before;
        wait_mask = before;
        constexpr int highest = 64;
        for (int signal_number = 1; signal_number <= highest; ++signal_number) {
            if (sigismember(mask, signal_number) == 1) {
                sigaddset(&wait_mask, signal_number);
            }
        }
    }
    if (previous != nullptr) {
        *previous = before;
    }
    return result;
}

extern "C" int sigpending(sigset_t* pending)
{
    return fails(role::pending) ? -1 : real(real_sigpending, "sigpending")(pending);
}

extern "C" int kill(pid_t process, int signal_number)
{
    return fails(role::raise, signal_number) ? -1 : real(real_kill, "kill")(process, signal_number);
}

extern "C" pid_t getpid()
{
    return fails(role::own_pid) ? -1 : real(real_getpid, "getpid")();
}

#ifdef __linux__
using signalfd_function = int(int, const sigset_t*, int);

extern "C" int signalfd(int descriptor, const sigset_t* mask, int flags)
{
    static signalfd_function* real_signalfd = nullptr;
    return fails(role::watch) ? -1 : real(real_signalfd, "signalfd")(descriptor, mask, flags);
}
#endif
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
