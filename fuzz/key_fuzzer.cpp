// The key decoder and the key wait over any bytes. The decoder always decides
// once no more bytes can come, never claims more bytes than it was given,
// uses at least one, gives a code in 0..255, and gives the same answer when
// the bytes arrive one by one (as the terminal delivers them) as when they
// are all there at once. A report it skips carries no key code and ends at
// the byte that completes it, so nothing read after it is lost (a string
// ended early ends right before the Esc that begins what follows). Esc
// before anything but a sequence's or a string's introducer is never
// skipped, and the 8-bit CSI decides as `ESC [` does. The wait reads no byte
// past the key, and a string reply around any body never ends it; one whose
// body is dropped as it comes still waits for its end.
#include "fuzz_check.hpp"
#include "key_test_support.hpp"
#include "terminal/keys/decode_key.hpp"
#include "terminal/keys/key_decision.hpp"
#include "terminal/keys/read_key.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using octdec::key_verdict;

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t eight_bit_csi = 0x9B;

bool same(const octdec::key_decision& left, const octdec::key_decision& right)
{
    return left.verdict == right.verdict &&
           (left.verdict == key_verdict::read_more || (left.code == right.code && left.used == right.used));
}

void check_decided(const octdec::key_decision& decision, std::size_t given)
{
    fuzz_check(decision.verdict != key_verdict::read_more, "decides");
    fuzz_check(decision.used >= 1 && decision.used <= given, "uses 1 to all of the bytes given");
    fuzz_check(decision.code >= 0 && decision.code <= 255, "code in 0..255");
    fuzz_check(decision.verdict != key_verdict::report || decision.code == 0, "a skipped report gives no code");
}

void check_any(const octdec::key_decision& decision, std::span<const std::uint8_t> bytes)
{
    constexpr std::string_view introducers = "[O]P_^X";
    const bool alt_or_escape = bytes.size() >= 2 && bytes[0] == escape &&
                               introducers.find(static_cast<char>(bytes[1])) == std::string_view::npos;
    fuzz_check(!(alt_or_escape && decision.verdict == key_verdict::report),
               "Esc before a report is a key, not skipped with it");
}

// A report decided as its bytes arrive ends at the byte that completes it,
// or right before an Esc that cut a string short.
void check_report_end(const octdec::key_decision& decision, std::span<const std::uint8_t> so_far)
{
    if (decision.verdict != key_verdict::report || decision.used == so_far.size()) {
        return;
    }
    fuzz_check(decision.used + 2 == so_far.size() && so_far[decision.used] == escape,
               "a skipped report ends at the byte that completes it");
}

// Bytes waiting inside a string reply's body: the wait may drop the body
// but for its last byte, and the reply then still waits, its body where it
// was, so that its end is found as if nothing had been dropped.
void check_string_body(const octdec::key_decision& decision, std::span<const std::uint8_t> so_far)
{
    if (decision.verdict != key_verdict::read_more || decision.string_body == 0) {
        return;
    }
    fuzz_check(decision.string_body <= so_far.size(), "a string's body starts within the bytes");
    if (decision.string_body == so_far.size()) {
        return;
    }
    std::vector<std::uint8_t> kept(so_far.begin(), so_far.begin() + static_cast<std::ptrdiff_t>(decision.string_body));
    kept.push_back(so_far.back());
    const octdec::key_decision after = octdec::decode_key(kept, true);
    fuzz_check(after.verdict == key_verdict::read_more && after.string_body == decision.string_body,
               "a string reply still waits for its end once its body is dropped");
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
    fuzz_check((seven.verdict == key_verdict::read_more) == (eight.verdict == key_verdict::read_more),
               "8-bit CSI waits as ESC [ does");
    if (seven.verdict != key_verdict::read_more) {
        fuzz_check(seven.code == eight.code && seven.verdict == eight.verdict && seven.used == eight.used + 1,
                   "8-bit CSI decides as ESC [ does");
    }
}

std::string_view as_text(std::span<const std::uint8_t> bytes)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the same bytes, as chars
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The wait over the bytes, all come at once: it ends, with a code or at the
// end of the bytes, and reads none past what it needs.
void check_wait(std::span<const std::uint8_t> bytes)
{
    key_test::timed_bytes source = key_test::arriving(as_text(bytes));
    const std::optional<int> code = octdec::read_key(source);
    fuzz_check(!code.has_value() || (*code >= 0 && *code <= 255), "the wait's code in 0..255");
    fuzz_check(code.has_value() || source.position == bytes.size(), "no key only at the end of the bytes");
}

// A string reply with the bytes for its body, but for those that end it,
// never ends the wait: the key after it does.
void check_string_reply(std::span<const std::uint8_t> bytes)
{
    struct reply_shape {
        std::string_view head;
        std::string_view end;
        std::string_view not_in_body;
    };
    constexpr std::string_view seven_bit_ends{"\x1b\x07", 2};
    constexpr std::string_view eight_bit_ends{"\x1b\x07\x9c", 3};
    constexpr std::array shapes = {
        reply_shape{"\x1b]11;", "\x1b\\", seven_bit_ends},
        reply_shape{"\x1b]52;", "\x07", seven_bit_ends},
        reply_shape{"\x1bP1+r", "\x1b\\", seven_bit_ends},
        reply_shape{"\x1b_Gi=", "\x1b\\", seven_bit_ends},
        reply_shape{"\x9d"
                    "10;",
                    "\x9c", eight_bit_ends},
        reply_shape{"\x90>|", "\x9c", eight_bit_ends},
    };
    for (const reply_shape& shape : shapes) {
        std::string stream(shape.head);
        for (const std::uint8_t byte : bytes) {
            if (shape.not_in_body.find(static_cast<char>(byte)) == std::string_view::npos) {
                stream += static_cast<char>(byte);
            }
        }
        stream += shape.end;
        stream += 'a';
        key_test::timed_bytes source = key_test::arriving(stream);
        fuzz_check(octdec::read_key(source) == 'a' && source.position == stream.size(),
                   "a string reply never ends the wait");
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
    check_string_reply(bytes);

    for (std::size_t arrived = 1; arrived <= size; ++arrived) {
        const std::span<const std::uint8_t> so_far = bytes.first(arrived);
        const octdec::key_decision decision = octdec::decode_key(so_far, true);
        check_any(decision, so_far);
        if (decision.verdict != key_verdict::read_more) {
            check_decided(decision, arrived);
            check_report_end(decision, so_far);
            fuzz_check(same(decision, whole), "same key one byte at a time as all at once");
            // Once decided, hearing that nothing more comes changes nothing.
            fuzz_check(same(decision, octdec::decode_key(so_far, false)),
                       "a decided key stays decided when the bytes stop");
            return 0;
        }
        check_string_body(decision, so_far);
        const octdec::key_decision quiet = octdec::decode_key(so_far, false);
        check_decided(quiet, arrived);
        check_any(quiet, so_far);
    }
    fuzz_check(whole.verdict == key_verdict::read_more, "undecided one byte at a time and all at once");
    return 0;
}
