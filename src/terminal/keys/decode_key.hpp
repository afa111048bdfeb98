#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Bytes from the terminal in, what they amount to out. The rules (which
// bytes make one key, which code it gives, which reports are skipped) are
// written out in doc/keys.md.
namespace octdec {

enum class key_verdict : std::uint8_t {
    read_more, // the bytes may be the start of a longer key or report
    key,       // a key press: `code` and `used` say which
    report,    // no key press (focus, the mouse, a release, a reply...): skipped
};

struct key_decision {
    key_verdict verdict = key_verdict::read_more;
    // The key's code, 0..255; 0 for a report.
    int code = 0;
    // How many of the bytes it is made of, 1..bytes.size(), once decided.
    // A report ends at its last byte, so it uses all the bytes given one at
    // a time, except a string ended early by the start of another sequence.
    std::size_t used = 0;
};

// The first key or report in `bytes`. `more_may_follow` false means no
// further bytes will come (the terminal went quiet, or the buffer is full):
// the bytes are then always decided.
key_decision decode_key(std::span<const std::uint8_t> bytes, bool more_may_follow) noexcept;

} // namespace octdec
