#include "terminal/keys/console_key.hpp"

namespace octdec {
namespace {

constexpr int escape_code = 27;
constexpr int enter_code = 13;
constexpr int backspace_code = 8;
constexpr int tab_code = 9;
constexpr int no_character = 0;
constexpr char16_t largest_key_code = 0xFF;
constexpr char16_t first_high_surrogate = 0xD800;
constexpr char16_t last_high_surrogate = 0xDBFF;

constexpr console_key_result key(int code) noexcept
{
    return {true, code};
}

constexpr console_key_result keep_waiting() noexcept
{
    return {};
}

constexpr bool in_range(std::uint16_t value, std::uint16_t low, std::uint16_t high) noexcept
{
    return value >= low && value <= high;
}

constexpr bool is_modifier_alone(std::uint16_t key) noexcept
{
    using namespace virtual_key;
    return key == shift || key == control || key == alt || in_range(key, left_shift, right_alt) ||
           key == left_windows || key == right_windows || key == caps_lock || key == num_lock || key == scroll_lock;
}

constexpr bool is_letter(std::uint16_t key) noexcept
{
    return in_range(key, virtual_key::letter_a, virtual_key::letter_z);
}

// Keys that type a character on some layout (letters, digits, punctuation),
// and the other OEM keys, whose meaning is the keyboard's or wine's.
constexpr bool types_characters(std::uint16_t key) noexcept
{
    using namespace virtual_key;
    return is_letter(key) || in_range(key, digit_0, digit_9) || in_range(key, oem_1, oem_3) ||
           in_range(key, oem_4, ico_00) || key == ico_clear || in_range(key, oem_reset, oem_backtab);
}

// The keypad's digit keys, as they are reported with Num Lock on and off;
// the cursor block's own keys are enhanced.
constexpr bool is_keypad_digit(const console_key_event& event) noexcept
{
    using namespace virtual_key;
    if (in_range(event.virtual_key, keypad_0, keypad_9)) {
        return true;
    }
    const bool enhanced = (event.modifiers & console_modifier::enhanced_key) != 0;
    const std::uint16_t pressed = event.virtual_key;
    const bool keypad_position = pressed == insert || pressed == end || pressed == down || pressed == page_down ||
                                 pressed == left || pressed == clear || pressed == right || pressed == home ||
                                 pressed == up || pressed == page_up;
    return keypad_position && !enhanced;
}

constexpr bool is_control_character(char16_t character) noexcept
{
    constexpr char16_t first_printable = 0x20;
    constexpr char16_t delete_character = 0x7F;
    return character < first_printable || character == delete_character;
}

constexpr int character_code(char16_t character) noexcept
{
    return character <= largest_key_code ? static_cast<int>(character) : no_character;
}

console_key_result character_key(console_key_state& state, char16_t character) noexcept
{
    if (character >= first_high_surrogate && character <= last_high_surrogate) {
        state.high_surrogate = character;
        return keep_waiting();
    }
    return key(character_code(character));
}

} // namespace

console_key_result map_console_key(console_key_state& state, const console_key_event& event) noexcept
{
    const std::uint16_t key_code = event.virtual_key;
    const bool alt_released = !event.key_down && key_code == virtual_key::alt;
    const bool composed_with_alt = alt_released && state.alt_keypad_digits && event.character != 0;
    if (alt_released) {
        state.alt_keypad_digits = false;
    }
    if (!event.key_down && !composed_with_alt) {
        return keep_waiting();
    }
    if (is_modifier_alone(key_code) && !composed_with_alt) {
        return keep_waiting();
    }
    if (key_code == virtual_key::cancel) {
        return keep_waiting();
    }
    if (state.high_surrogate != 0) {
        // The second half of the pair, or what follows an unpaired first
        // half: either way, one key that types a character beyond U+00FF.
        state.high_surrogate = 0;
        return key(no_character);
    }
    if (composed_with_alt) {
        return key(character_code(event.character));
    }
    const bool ctrl = (event.modifiers & (console_modifier::left_ctrl | console_modifier::right_ctrl)) != 0;
    const bool alt = (event.modifiers & (console_modifier::left_alt | console_modifier::right_alt)) != 0;
    const bool shift = (event.modifiers & console_modifier::shift) != 0;
    // Ctrl with Alt is AltGr when it types a character; a control character
    // is Ctrl and Alt with a letter.
    if (ctrl && alt && !is_control_character(event.character)) {
        return character_key(state, event.character);
    }
    if (alt) {
        if (ctrl || !is_keypad_digit(event)) {
            return key(no_character);
        }
        state.alt_keypad_digits = true;
        return keep_waiting();
    }
    switch (key_code) {
    case virtual_key::escape:
        return key(escape_code);
    case virtual_key::enter:
        return key(enter_code);
    case virtual_key::backspace:
        return key(backspace_code);
    case virtual_key::tab:
        return key(shift ? no_character : tab_code);
    default:
        break;
    }
    if (ctrl && is_letter(key_code)) {
        return key(key_code - virtual_key::letter_a + 1);
    }
    // Ctrl gives a control character or nothing; the console reports Space
    // with Ctrl as a space all the same.
    if (ctrl && !is_control_character(event.character)) {
        return key(no_character);
    }
    if (event.character != 0) {
        return character_key(state, event.character);
    }
    if (!ctrl && types_characters(key_code)) {
        return keep_waiting();
    }
    return key(no_character);
}

} // namespace octdec
