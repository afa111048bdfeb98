#include "standard_streams.hpp"

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace octdec {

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

std::ptrdiff_t read_standard_input(std::span<char> buffer) noexcept
{
    for (;;) {
        const ssize_t count = read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count >= 0 || errno != EINTR) {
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
