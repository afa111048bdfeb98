#pragma once

#include <cstdint>

namespace octdec {

// One key event as a Windows console reports it (a KEY_EVENT_RECORD), in the
// program's own terms, so that its meaning can be worked out, and tested,
// anywhere.
struct console_key_event {
    bool key_down = false;
    std::uint16_t virtual_key = 0;
    // A UTF-16 code unit; 0 when the key types nothing.
    char16_t character = 0;
    // The console's control-key state: the console_modifier bits.
    std::uint32_t modifiers = 0;
};

// Control-key state bits, with the values the console uses.
namespace console_modifier {
inline constexpr std::uint32_t right_alt = 0x0001;
inline constexpr std::uint32_t left_alt = 0x0002;
inline constexpr std::uint32_t right_ctrl = 0x0004;
inline constexpr std::uint32_t left_ctrl = 0x0008;
inline constexpr std::uint32_t shift = 0x0010;
// The key is in the cursor block or is the keypad's Enter, not the keypad.
inline constexpr std::uint32_t enhanced_key = 0x0100;
} // namespace console_modifier

// The virtual keys that the mapping tells apart, with Windows' values.
namespace virtual_key {
inline constexpr std::uint16_t cancel = 0x03; // Ctrl+Break
inline constexpr std::uint16_t backspace = 0x08;
inline constexpr std::uint16_t tab = 0x09;
inline constexpr std::uint16_t clear = 0x0C; // keypad 5 with Num Lock off
inline constexpr std::uint16_t enter = 0x0D;
inline constexpr std::uint16_t shift = 0x10;
inline constexpr std::uint16_t control = 0x11;
inline constexpr std::uint16_t alt = 0x12;
inline constexpr std::uint16_t caps_lock = 0x14;
inline constexpr std::uint16_t escape = 0x1B;
inline constexpr std::uint16_t page_up = 0x21;
inline constexpr std::uint16_t page_down = 0x22;
inline constexpr std::uint16_t end = 0x23;
inline constexpr std::uint16_t home = 0x24;
inline constexpr std::uint16_t left = 0x25;
inline constexpr std::uint16_t up = 0x26;
inline constexpr std::uint16_t right = 0x27;
inline constexpr std::uint16_t down = 0x28;
inline constexpr std::uint16_t insert = 0x2D;
inline constexpr std::uint16_t digit_0 = 0x30;
inline constexpr std::uint16_t digit_9 = 0x39;
inline constexpr std::uint16_t letter_a = 0x41;
inline constexpr std::uint16_t letter_z = 0x5A;
inline constexpr std::uint16_t left_windows = 0x5B;
inline constexpr std::uint16_t right_windows = 0x5C;
inline constexpr std::uint16_t keypad_0 = 0x60;
inline constexpr std::uint16_t keypad_9 = 0x69;
inline constexpr std::uint16_t num_lock = 0x90;
inline constexpr std::uint16_t scroll_lock = 0x91;
inline constexpr std::uint16_t left_shift = 0xA0;
inline constexpr std::uint16_t right_alt = 0xA5;
// The OEM keys: punctuation, whose characters depend on the layout, and
// codes that Windows leaves to keyboard makers. wine gives the X keys it has
// no code for one of these: AltGr (ico_00, or 0xDF, VK_OEM_8), a character on
// a key of its own (ico_clear).
inline constexpr std::uint16_t oem_1 = 0xBA;
inline constexpr std::uint16_t oem_3 = 0xC0;
inline constexpr std::uint16_t oem_4 = 0xDB;
inline constexpr std::uint16_t oem_102 = 0xE2;
inline constexpr std::uint16_t ico_00 = 0xE4;
inline constexpr std::uint16_t ico_clear = 0xE6;
inline constexpr std::uint16_t oem_reset = 0xE9;
inline constexpr std::uint16_t oem_backtab = 0xF5;
} // namespace virtual_key

// What the mapping keeps from one event to the next.
struct console_key_state {
    // The first half of a surrogate pair, 0 when there is none.
    char16_t high_surrogate = 0;
    // Keypad digits were pressed with Alt held since Alt went down, so its
    // release brings the character they compose.
    bool alt_keypad_digits = false;
};

struct console_key_result {
    // False: the event is not a key press of its own; read the next one.
    bool ends_wait = false;
    // The key's code, 0..255, when the wait ends.
    int code = 0;
};

// Turns the console's key events, one at a time, into the key press that ends
// the wait and its code:
// - releases are skipped, but for the Alt release that brings a character
//   composed with Alt and the keypad's digits, which is that character (an
//   Alt release with a character but no digits before it, as wine sends
//   after Alt with a key, is skipped too);
// - Shift, Ctrl, Alt, the Windows keys and the lock keys pressed alone are
//   skipped, and so is Ctrl+Break, which the console turns into a signal;
// - a key pressed with Ctrl and Alt (AltGr) that types a character other
//   than a control character is that character; any other key with Alt is 0,
//   but for the keypad's digits, which compose a character until Alt is
//   released;
// - Esc 27, Enter 13 (both Enter keys, with Shift or Ctrl too), Backspace 8,
//   Tab 9, Shift+Tab 0, Ctrl with a letter 1 to 26 on any layout, Ctrl with
//   another key the control character it reports, or 0 (Ctrl+Space too);
// - a character gives its code up to U+00FF and 0 beyond; the two halves of
//   a surrogate pair are one key, and so is an unpaired first half with the
//   key press after it;
// - a key that types characters but reported none, pressed without Ctrl or
//   Alt, is a dead key: skipped, the next key brings the composed character;
//   so is an OEM key that reported none, which is how wine reports AltGr
//   pressed alone (the key after it brings its character, without Ctrl or
//   Alt);
// - any other key that types nothing (cursor, function and editing keys,
//   Ctrl with a digit) is 0.
console_key_result map_console_key(console_key_state& state, const console_key_event& event) noexcept;

} // namespace octdec
