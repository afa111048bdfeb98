#include "terminal/wait_key.hpp"

#include "terminal/keys/read_key.hpp"
#include "terminal/terminal_owner_posix.hpp"

namespace octdec {

int wait_key() noexcept
{
    if (!begin_wait()) {
        return no_key;
    }
    terminal_bytes source;
    const int key = read_key(source).value_or(no_key);
    return end_wait() ? key : no_key;
}

} // namespace octdec
