#pragma once

#include "terminal/keys/key_decision.hpp"
#include "terminal/keys/key_sequence.hpp"

namespace octdec {

// What the key or report that frame_key() found means, from the frame alone;
// read_more while the frame is not whole. The rules: doc/keys.md.
key_decision key_meaning(const key_frame& frame) noexcept;

} // namespace octdec
