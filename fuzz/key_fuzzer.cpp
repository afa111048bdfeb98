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
    return left.decided == right.decided &&
           (!left.decided || (left.code == right.code && left.used == right.used && left.skip == right.skip));
}

void check_decided(const octdec::key_decision& decision, std::size_t given)
{
    fuzz_check(decision.decided, "decides");
    fuzz_check(decision.used >= 1 && decision.used <= given, "uses 1 to all of the bytes given");
    fuzz_check(decision.code >= -1 && decision.code <= 255, "code in -1..255");
    fuzz_check(!decision.skip || decision.code == 0, "a skipped report gives no code");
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
            fuzz_check(same(decision, whole), "same key one byte at a time as all at once");
            // Once decided, hearing that nothing more comes changes nothing.
            fuzz_check(same(decision, octdec::decode_key(so_far, false)),
                       "a decided key stays decided when the bytes stop");
            return 0;
        }
        check_decided(octdec::decode_key(so_far, false), arrived);
    }
    fuzz_check(!whole.decided, "undecided one byte at a time and all at once");
    return 0;
}
