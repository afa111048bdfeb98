#pragma once

#include "terminal/keys/key_decision.hpp"

#include <cstdint>
#include <span>

// Bytes from the terminal in, what they amount to out: first where one key's
// bytes end and what shape they have (key_sequence.hpp), then what that
// shape means (key_meaning.hpp). The rules (which bytes make one key, which
// code it gives, which reports are skipped) are written out in doc/keys.md.
namespace octdec {

// The first key or report in `bytes`. `more_may_follow` false means no
// further bytes will come (the terminal went quiet, or the buffer is full):
// the bytes are then always decided.
key_decision decode_key(std::span<const std::uint8_t> bytes, bool more_may_follow) noexcept;

} // namespace octdec
