#include "terminal/single_key_mode_posix.hpp"

#include <cerrno>

namespace octdec {
namespace {

// Echo, line editing, Ctrl-C/Ctrl-\/Ctrl-Z, and Ctrl-V/Ctrl-O handling.
constexpr tcflag_t local_flags_off = ECHO | ECHONL | ICANON | ISIG | IEXTEN;

// CR/NL translation and dropping, Ctrl-S/Ctrl-Q flow control, eighth-bit
// stripping, doubling of byte 255 (PARMRK), parity checking (with parity on,
// a byte with a parity error would be read as 0), and upper-to-lower case
// mapping.
constexpr tcflag_t input_flags_off = ICRNL | INLCR | IGNCR | IXON | ISTRIP | PARMRK | INPCK
#ifdef IUCLC
                                     | IUCLC
#endif
    ;

constexpr cc_t one_byte = 1;
constexpr cc_t no_timer = 0;

} // namespace

termios single_key_mode(const termios& normal) noexcept
{
    termios mode = normal;
    mode.c_lflag &= ~local_flags_off;
    mode.c_iflag &= ~input_flags_off;
    mode.c_cc[VMIN] = one_byte;
    mode.c_cc[VTIME] = no_timer;
    return mode;
}

bool is_single_key_mode(const termios& mode) noexcept
{
    return (mode.c_lflag & local_flags_off) == 0 && (mode.c_iflag & input_flags_off) == 0 &&
           mode.c_cc[VMIN] == one_byte && mode.c_cc[VTIME] == no_timer;
}

bool read_mode(int terminal, termios& mode) noexcept
{
    int result = 0;
    do {
        result = tcgetattr(terminal, &mode);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool set_mode(int terminal, const termios& mode) noexcept
{
    int result = 0;
    do {
        result = tcsetattr(terminal, TCSANOW, &mode);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace octdec
