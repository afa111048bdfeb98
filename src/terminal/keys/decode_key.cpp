#include "terminal/keys/decode_key.hpp"

#include "terminal/keys/key_meaning.hpp"
#include "terminal/keys/key_sequence.hpp"

namespace octdec {

key_decision decode_key(std::span<const std::uint8_t> bytes, bool more_may_follow) noexcept
{
    const key_frame frame = frame_key(bytes, more_may_follow);
    return key_meaning(frame);
}

} // namespace octdec
