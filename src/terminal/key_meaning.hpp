#pragma once

#include "terminal/key_decoder.hpp"
#include "terminal/key_sequence.hpp"

namespace octdec {

// What the key or report that frame_key() found amounts to (see decode_key).
key_decision meaning_of(const key_frame& frame) noexcept;

} // namespace octdec
