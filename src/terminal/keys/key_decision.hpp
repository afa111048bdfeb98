#pragma once

#include <cstddef>
#include <cstdint>

namespace octdec {

enum class key_verdict : std::uint8_t {
    read_more, // the bytes may be the start of a longer key or report
    key,       // a key press: `code` and `used` say which
    report,    // no key press (focus, the mouse, a release, a reply...): skipped
};

// What the bytes from the terminal amount to.
struct key_decision {
    key_verdict verdict = key_verdict::read_more;
    // The key's code, 0..255; 0 for a report.
    int code = 0;
    // How many of the bytes it is made of, 1..bytes.size(), once decided.
    // A report ends at its last byte, so it uses all the bytes given one at
    // a time, except a string ended early by the start of another sequence.
    std::size_t used = 0;
    // read_more inside the body of a string reply: where the body starts; 0
    // otherwise. The body's bytes tell nothing but where the string ends, so
    // a reader short of room may drop them, but for the last, which may
    // begin that end.
    std::size_t string_body = 0;
};

} // namespace octdec
