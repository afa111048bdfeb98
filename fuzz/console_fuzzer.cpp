// The console-key mapping over any run of key events (eight bytes each: key
// down, virtual key, character, modifier state, repeat count): a code is
// always 0..255; a release ends the wait only when it is Alt's release with a
// character; modifier keys pressed alone never end it and change nothing; a
// plain printable character (no Ctrl, no Alt, nothing pending, not a key with
// a code of its own) is its own code; and a half surrogate pair is never
// pending when the wait ends.
#include "fuzz_check.hpp"
#include "terminal/console_key.hpp"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t event_size = 8;

octdec::console_key_event event_at(const std::uint8_t* bytes)
{
    octdec::console_key_event event;
    event.key_down = (bytes[0] & 1U) != 0;
    event.virtual_key = bytes[1];
    event.character = static_cast<char16_t>(bytes[2] | (bytes[3] << 8U));
    event.modifiers = static_cast<std::uint32_t>(bytes[4] | (bytes[5] << 8U));
    event.repeat_count = static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8U));
    return event;
}

bool is_modifier_alone(std::uint16_t key)
{
    using namespace octdec::virtual_key;
    return key == shift || key == control || key == alt || (key >= left_shift && key <= right_alt) ||
           key == left_windows || key == right_windows || key == caps_lock || key == num_lock || key == scroll_lock;
}

bool has_code_of_its_own(std::uint16_t key)
{
    using namespace octdec::virtual_key;
    return key == escape || key == enter || key == tab || key == backspace || key == cancel || is_modifier_alone(key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint32_t ctrl_or_alt = octdec::console_modifier::left_ctrl | octdec::console_modifier::right_ctrl |
                                          octdec::console_modifier::left_alt | octdec::console_modifier::right_alt;
    octdec::console_key_state state;
    for (std::size_t offset = 0; offset + event_size <= size; offset += event_size) {
        const octdec::console_key_event event = event_at(data + offset);
        const octdec::console_key_state before = state;
        const octdec::console_key_result result = octdec::map_console_key(state, event);
        if (!event.key_down) {
            fuzz_check(!result.ends_wait || (event.virtual_key == octdec::virtual_key::alt && event.character != 0),
                       "a release ends the wait only when it brings Alt's composed character");
        }
        if (event.key_down && is_modifier_alone(event.virtual_key)) {
            fuzz_check(!result.ends_wait && state.high_surrogate == before.high_surrogate,
                       "a modifier key alone neither ends the wait nor changes the state");
        }
        const bool plain_printable = event.key_down && event.character >= 0x20 && event.character < 0x7F &&
                                     (event.modifiers & ctrl_or_alt) == 0 && before.high_surrogate == 0 &&
                                     !has_code_of_its_own(event.virtual_key);
        if (plain_printable) {
            fuzz_check(result.ends_wait && result.code == event.character, "a plain printable character is its code");
        }
        if (result.ends_wait) {
            fuzz_check(result.code >= 0 && result.code <= 255, "code in 0..255");
            fuzz_check(state.high_surrogate == 0, "no half surrogate pair pending once the wait ends");
            return 0;
        }
    }
    return 0;
}
