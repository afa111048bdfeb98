// Preloaded into the program by the fault tests: fails one call to the
// terminal with an error, as the kernel could, without making it. Which one
// comes from the environment: OCTDEC_FAIL_CALL (open, tcgetattr, tcsetattr,
// read), OCTDEC_FAIL_AT (its count, from 1: the third tcgetattr() is 3) and
// OCTDEC_FAIL_ERROR (EINTR or EIO). Only calls to the terminal count: open()
// of /dev/tty, and read() from anything but standard input. Everything is
// looked up before main(), so that the calls made in signal handlers stay
// async-signal-safe.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE // RTLD_NEXT, in glibc
#endif
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

enum class call { none, open, tcgetattr, tcsetattr, read };

struct fault {
    call which = call::none;
    long at = 0;
    int error = 0;
};

fault wanted;
long counts[5] = {}; // NOLINT(cppcoreguidelines-avoid-c-arrays,modernize-avoid-c-arrays): indexed by call

using open_function = int(const char*, int, ...);
using tcgetattr_function = int(int, termios*);
using tcsetattr_function = int(int, int, const termios*);
using read_function = ssize_t(int, void*, size_t);
open_function* real_open = nullptr;
tcgetattr_function* real_tcgetattr = nullptr;
tcsetattr_function* real_tcsetattr = nullptr;
read_function* real_read = nullptr;

template <typename function>
function* next(const char* name)
{
    // POSIX makes the object pointer from dlsym() convertible to a function's.
    return reinterpret_cast<function*>(dlsym(RTLD_NEXT, name)); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

call named(std::string_view name)
{
    for (const auto& [text, value] : {std::pair{"open", call::open}, std::pair{"tcgetattr", call::tcgetattr},
                                      std::pair{"tcsetattr", call::tcsetattr}, std::pair{"read", call::read}}) {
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
    const char* which = std::getenv("OCTDEC_FAIL_CALL");
    const char* at = std::getenv("OCTDEC_FAIL_AT");
    const char* error = std::getenv("OCTDEC_FAIL_ERROR");
    if (which == nullptr || at == nullptr || error == nullptr) {
        return;
    }
    wanted.which = named(which);
    wanted.at = std::strtol(at, nullptr, 10);
    wanted.error = std::string_view{error} == "EINTR" ? EINTR : EIO;
}

// Whether this call is the one to fail; errno is set if so.
bool fails(call which)
{
    if (which != wanted.which || ++counts[static_cast<int>(which)] != wanted.at) {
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

extern "C" int tcsetattr(int descriptor, int when, const termios* mode)
{
    return fails(call::tcsetattr) ? -1 : real_tcsetattr(descriptor, when, mode);
}

extern "C" ssize_t read(int descriptor, void* buffer, size_t size)
{
    return descriptor != STDIN_FILENO && fails(call::read) ? -1 : real_read(descriptor, buffer, size);
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)
