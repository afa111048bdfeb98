// The key decoder over any bytes: it always decides once no more bytes can
// come, never claims more bytes than it was given, uses at least one, gives a
// code in -1..255, and gives the same answer when the bytes arrive one by one
// (as the terminal delivers them) as when they are all there at once. A
// report it skips never ends the wait: it is decided, carries no key code,
// and ends at the byte that completes it, so nothing read after it is lost.
// Esc before anything but `[` and `O` is never skipped, and the 8-bit CSI
// decides as `ESC [` does.
#include "fuzz_check.hpp"
#include "terminal/keys/decode_key.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t eight_bit_csi = 0x9B;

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

void check_any(const octdec::key_decision& decision, std::span<const std::uint8_t> bytes)
{
    fuzz_check(decision.decided || !decision.skip, "only a decided report is skipped");
    const bool alt_or_escape = bytes.size() >= 2 && bytes[0] == escape && bytes[1] != '[' && bytes[1] != 'O';
    fuzz_check(!(alt_or_escape && decision.skip), "Esc before a report is a key, not skipped with it");
}

// The same body after `ESC [` and after 0x9B: the same key or report, one
// byte shorter.
void check_eight_bit_form(std::span<const std::uint8_t> bytes, bool more_may_follow)
{
    constexpr std::size_t longest_compared = 256;
    if (bytes.size() < 3 || bytes.size() > longest_compared || bytes[0] != escape || bytes[1] != '[') {
        return;
    }
    std::vector<std::uint8_t> eight_bit{eight_bit_csi};
    eight_bit.insert(eight_bit.end(), bytes.begin() + 2, bytes.end());
    const octdec::key_decision seven = octdec::decode_key(bytes, more_may_follow);
    const octdec::key_decision eight = octdec::decode_key(eight_bit, more_may_follow);
    fuzz_check(seven.decided == eight.decided, "8-bit CSI waits as ESC [ does");
    if (seven.decided) {
        fuzz_check(seven.code == eight.code && seven.skip == eight.skip && seven.used == eight.used + 1,
                   "8-bit CSI decides as ESC [ does");
    }
}

// The wait's own loop: skip report after report, each from the byte after
// the last, until a key or the end of the bytes. Every step takes a byte at
// least, so it always ends.
void check_wait(std::span<const std::uint8_t> bytes)
{
    std::size_t start = 0;
    for (std::size_t end = 1; end <= bytes.size(); ++end) {
        const octdec::key_decision decision = octdec::decode_key(bytes.subspan(start, end - start), true);
        if (!decision.decided) {
            continue;
        }
        if (!decision.skip) {
            return;
        }
        fuzz_check(decision.used == end - start, "a skipped report ends at the byte that completes it");
        start = end;
    }
    if (start < bytes.size()) {
        fuzz_check(!octdec::decode_key(bytes.subspan(start), false).skip,
                   "bytes that end without completing a report are no report");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> bytes{data, size};
    const octdec::key_decision whole = octdec::decode_key(bytes, true);
    check_any(whole, bytes);
    check_decided(octdec::decode_key(bytes, false), size);
    check_eight_bit_form(bytes, true);
    check_eight_bit_form(bytes, false);
    check_wait(bytes);

    for (std::size_t arrived = 1; arrived <= size; ++arrived) {
        const std::span<const std::uint8_t> so_far = bytes.first(arrived);
        const octdec::key_decision decision = octdec::decode_key(so_far, true);
        check_any(decision, so_far);
        if (decision.decided) {
            check_decided(decision, arrived);
            fuzz_check(same(decision, whole), "same key one byte at a time as all at once");
            // Once decided, hearing that nothing more comes changes nothing.
            fuzz_check(same(decision, octdec::decode_key(so_far, false)),
                       "a decided key stays decided when the bytes stop");
            return 0;
        }
        const octdec::key_decision quiet = octdec::decode_key(so_far, false);
        check_decided(quiet, arrived);
        check_any(quiet, so_far);
    }
    fuzz_check(!whole.decided, "undecided one byte at a time and all at once");
    return 0;
}
