#include "standard_streams.hpp"

#include "wait_readable_posix.hpp"

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace octdec {
namespace {

// Waits, without a timeout, until a read of standard input has something to
// tell: bytes, the end of the input, or an error. False if it cannot wait.
bool wait_for_input() noexcept
{
    for (;;) {
        switch (wait_readable(STDIN_FILENO, wait_forever)) {
        case readiness::readable:
        case readiness::hung_up:
            return true;
        case readiness::interrupted:
            break;
        case readiness::timed_out:
        case readiness::woken: // nothing to wake on here
        case readiness::failed:
            return false;
        }
    }
}

bool would_block(int error) noexcept
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

// A write to a pipe without a reader then fails instead of raising SIGPIPE.
void prepare_standard_streams() noexcept
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void write_standard_output(std::string_view text) noexcept
{
    while (!text.empty()) {
        const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0 || errno != EINTR) {
            return;
        }
    }
}

// Whoever started the program may have left standard input non-blocking.
// The flag belongs to an open file that other processes share, so it stays
// set, and a read that would block waits for input instead: a word that is
// only late is still the word.
std::ptrdiff_t read_standard_input(std::span<char> buffer) noexcept
{
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count >= 0) {
            return count;
        }
        if (errno != EINTR && !(would_block(errno) && wait_for_input())) {
            return count;
        }
    }
}

void leave_unread(std::size_t count) noexcept
{
    if (count > 0) {
        lseek(STDIN_FILENO, -static_cast<off_t>(count), SEEK_CUR);
    }
}

} // namespace octdec
