// The key decoder over any bytes: it always decides once no more bytes can
// come, never claims more bytes than it was given, uses at least one, gives a
// code in -1..255, and gives the same answer when the bytes arrive one by one
// (as the terminal delivers them) as when they are all there at once.
#include "fuzz_check.hpp"
#include "terminal/key_decoder.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

bool same(const octdec::key_decision& left, const octdec::key_decision& right)
{
    return left.decided == right.decided && (!left.decided || (left.code == right.code && left.used == right.used));
}

void check_decided(const octdec::key_decision& decision, std::size_t given)
{
    FUZZ_CHECK(decision.decided);
    FUZZ_CHECK(decision.used >= 1 && decision.used <= given);
    FUZZ_CHECK(decision.code >= -1 && decision.code <= 255);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> bytes{data, size};
    const octdec::key_decision whole = octdec::decode_key(bytes, true);
    check_decided(octdec::decode_key(bytes, false), size);

    for (std::size_t arrived = 1; arrived <= size; ++arrived) {
        const std::span<const std::uint8_t> so_far = bytes.first(arrived);
        const octdec::key_decision decision = octdec::decode_key(so_far, true);
        if (decision.decided) {
            check_decided(decision, arrived);
            FUZZ_CHECK(same(decision, whole));
            // Once decided, hearing that nothing more comes changes nothing.
            FUZZ_CHECK(same(decision, octdec::decode_key(so_far, false)));
            return 0;
        }
        check_decided(octdec::decode_key(so_far, false), arrived);
    }
    FUZZ_CHECK(!whole.decided);
    return 0;
}
