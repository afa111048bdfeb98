#include "terminal/key_decoder.hpp"

#include "terminal/key_meaning.hpp"
#include "terminal/key_sequence.hpp"

namespace octdec {

key_decision decode_key(std::span<const std::uint8_t> bytes, bool more_may_follow) noexcept
{
    return meaning_of(frame_key(bytes, more_may_follow));
}

} // namespace octdec
