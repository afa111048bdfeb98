// The console-key mapping over any run of key events (eight bytes each: key
// down, virtual key, character, modifier state, and two bytes left unused so
// that the corpus stays valid): a code is
// always 0..255; a release ends the wait only when it is Alt's release with a
// character, after a key pressed with Alt that did not end it (a keypad
// digit) since Alt was last released; modifier keys pressed alone never end it and change nothing; a
// plain printable character (no Ctrl, no Alt, nothing pending, not a key with
// a code of its own) is its own code; such a key that types nothing waits on
// when it is a dead key and is 0 otherwise; and a half surrogate pair is
// never pending when the wait ends. The keys are told apart by a model of
// their own.
#include "fuzz_check.hpp"
#include "terminal/keys/console_key.hpp"

#include <algorithm>
#include <array>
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
    return event;
}

// A model of the keys that the properties name, written from Windows'
// documented virtual-key codes rather than taken from the mapping's own
// names, so that a wrong value or a key left out there shows.
constexpr std::uint16_t alt = 0x12; // VK_MENU
// The keys that modify or lock others: Shift, Ctrl, Alt, Caps Lock
// (VK_CAPITAL), the Windows keys, Num Lock, Scroll Lock, and Shift, Ctrl and
// Alt told left from right (VK_LSHIFT to VK_RMENU).
constexpr auto modifier_and_lock_keys =
    std::to_array<std::uint16_t>({0x10, 0x11, alt, 0x14, 0x5B, 0x5C, 0x90, 0x91, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
// The keys with a code of their own whatever they type: Esc, Enter
// (VK_RETURN), Tab, Backspace (VK_BACK), and Ctrl+Break (VK_CANCEL), which
// the console turns into a signal.
constexpr auto keys_with_codes_of_their_own = std::to_array<std::uint16_t>({0x1B, 0x0D, 0x09, 0x08, 0x03});

// The keys that type characters on some layout, or that wine gives to X keys
// it has no code for: the digits (0x30 to 0x39), the letters (0x41 to 0x5A)
// and the OEM keys wine hands out, VK_OEM_1 to VK_OEM_3 (0xBA to 0xC0),
// VK_OEM_4 to VK_ICO_00 (0xDB to 0xE4), VK_ICO_CLEAR (0xE6) and VK_OEM_RESET
// to VK_OEM_BACKTAB (0xE9 to 0xF5).
bool types_characters(std::uint16_t key)
{
    const auto from = [key](std::uint16_t first, std::uint16_t last) { return key >= first && key <= last; };
    return from(0x30, 0x39) || from(0x41, 0x5A) || from(0xBA, 0xC0) || from(0xDB, 0xE4) || key == 0xE6 ||
           from(0xE9, 0xF5);
}

bool is_modifier_alone(std::uint16_t key)
{
    return std::ranges::find(modifier_and_lock_keys, key) != modifier_and_lock_keys.end();
}

bool has_code_of_its_own(std::uint16_t key)
{
    return std::ranges::find(keys_with_codes_of_their_own, key) != keys_with_codes_of_their_own.end() ||
           is_modifier_alone(key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint32_t ctrl_or_alt = octdec::console_modifier::left_ctrl | octdec::console_modifier::right_ctrl |
                                          octdec::console_modifier::left_alt | octdec::console_modifier::right_alt;
    constexpr std::uint32_t either_alt = octdec::console_modifier::left_alt | octdec::console_modifier::right_alt;
    octdec::console_key_state state;
    // A key other than a modifier pressed with Alt that did not end the
    // wait, since Alt was last released.
    bool composing = false;
    for (std::size_t offset = 0; offset + event_size <= size; offset += event_size) {
        const octdec::console_key_event event = event_at(data + offset);
        const octdec::console_key_state before = state;
        const octdec::console_key_result result = octdec::map_console_key(state, event);
        if (!event.key_down) {
            fuzz_check(!result.ends_wait || (event.virtual_key == alt && event.character != 0 && composing),
                       "a release ends the wait only when it brings Alt's composed character");
        }
        if (!event.key_down && event.virtual_key == alt) {
            composing = false;
        }
        if (event.key_down && !result.ends_wait && (event.modifiers & either_alt) != 0 &&
            !is_modifier_alone(event.virtual_key)) {
            composing = true;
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
        const bool plain_silent = event.key_down && event.character == 0 && (event.modifiers & ctrl_or_alt) == 0 &&
                                  before.high_surrogate == 0 && !has_code_of_its_own(event.virtual_key);
        if (plain_silent && types_characters(event.virtual_key)) {
            fuzz_check(!result.ends_wait, "a key that types characters but brought none is a dead key");
        }
        if (plain_silent && !types_characters(event.virtual_key)) {
            fuzz_check(result.ends_wait && result.code == 0, "any other key that types nothing is 0");
        }
        if (result.ends_wait) {
            fuzz_check(result.code >= 0 && result.code <= 255, "code in 0..255");
            fuzz_check(state.high_surrogate == 0, "no half surrogate pair pending once the wait ends");
            return 0;
        }
    }
    return 0;
}
