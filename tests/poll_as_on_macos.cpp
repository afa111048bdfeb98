// Preloaded into the program by the terminal tests, this poll() answers as
// macOS's does: POLLNVAL at once for a device, which it cannot watch. Other
// descriptors go to the real poll(). A device by fstat(), not isatty(): a
// terminal that has hung up is no longer a terminal to isatty(), and the
// wait must still take the select() path there, as it does on macOS.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE // RTLD_NEXT, in glibc
#endif
#include <cerrno>
#include <dlfcn.h>
#include <poll.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): the C library's names are reserved ones
extern "C" int poll(pollfd* watched, nfds_t count, int timeout)
{
    const int saved_errno = errno;
    int terminals = 0;
    for (pollfd& watch : std::span{watched, count}) {
        watch.revents = 0;
        struct stat status {};
        if (watch.fd >= 0 && fstat(watch.fd, &status) == 0 && S_ISCHR(status.st_mode)) {
            watch.revents = POLLNVAL;
            ++terminals;
        }
    }
    errno = saved_errno;
    if (terminals > 0) {
        return terminals;
    }
    using poll_function = int(pollfd*, nfds_t, int);
    // POSIX makes the object pointer from dlsym() convertible to a function's.
    auto* const real_poll = reinterpret_cast<poll_function*>( // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        dlsym(RTLD_NEXT, "poll"));
    if (real_poll == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real_poll(watched, count, timeout);
}
