#include "terminal/keys/key_meaning.hpp"

#include <cstddef>
#include <string_view>

namespace octdec {
namespace {

constexpr unsigned escape_code = 27;
constexpr unsigned delete_code = 0x7F;
constexpr unsigned backspace_code = 0x08;
constexpr int no_character = 0;
constexpr unsigned largest_key_code = 0xFF;

constexpr key_decision key(unsigned code, std::size_t used) noexcept
{
    return {key_verdict::key, code <= largest_key_code ? static_cast<int>(code) : no_character, used};
}

// Something the terminal sends that is not a key press; the wait goes on.
constexpr key_decision report(std::size_t used) noexcept
{
    return {key_verdict::report, no_character, used};
}

// A key reported with its modifiers, as xterm's modifyOtherKeys and the CSI u
// encoding report it.
struct reported_key {
    unsigned code = 0;    // the character, or a functional key's number
    unsigned shifted = 0; // the character with Shift, when reported (0: not)
    unsigned base = 0;    // the key's character on a US layout, when reported
    unsigned modifiers = 0;
    unsigned text = 0; // the first character the key types, when reported
};

constexpr unsigned shift_bit = 1;
constexpr unsigned alt_bit = 2;
constexpr unsigned ctrl_bit = 4;
// xterm's Meta; Super in the CSI u encoding. With Hyper and its Meta, a key
// that is a shortcut and types nothing, like Alt.
constexpr unsigned meta_or_super_bit = 8;
constexpr unsigned hyper_bit = 16;
constexpr unsigned meta_bit = 32;
constexpr unsigned caps_lock_bit = 64;

// CSI u numbers of keys with no character (F13 and up, the keypad's
// cursor keys, media keys).
constexpr unsigned private_use_first = 0xE000;
constexpr unsigned private_use_last = 0xF8FF;

// kitty numbers the keypad's keys too, and the ones that type a character
// (the digits and the decimal point with Num Lock on) type what the same
// keys type sent plainly: 0 to 9, `.`, `/`, `*`, `-`, `+`, Enter, `=`, `,`.
constexpr unsigned keypad_first = 57399;
constexpr std::string_view keypad_characters = "0123456789./*-+\r=,";

constexpr unsigned keypad_character(unsigned code) noexcept
{
    const unsigned index = code - keypad_first;
    return code >= keypad_first && index < keypad_characters.size()
               ? static_cast<unsigned char>(keypad_characters[index])
               : code;
}

// The CSI u numbers of Caps Lock, Scroll Lock and Num Lock, and of the
// modifier keys themselves (Shift to ISO Level 5 Shift, left and right).
constexpr bool is_lock_or_modifier_key(unsigned code) noexcept
{
    constexpr unsigned first_lock = 57358;
    constexpr unsigned last_lock = 57360;
    constexpr unsigned first_modifier = 57441;
    constexpr unsigned last_modifier = 57454;
    return (code >= first_lock && code <= last_lock) || (code >= first_modifier && code <= last_modifier);
}

// Latin-1's letters have their cases 0x20 apart, as ASCII's do: U+00E0 to
// U+00FE (but ÷) are the lower case of U+00C0 to U+00DE (but ×). ß has no
// upper case of one character; ÿ's, Ÿ, is beyond Latin-1.
constexpr unsigned latin1_multiplication = 0xD7;
constexpr unsigned latin1_division = 0xF7;
constexpr unsigned latin1_y_diaeresis = 0xFF;

constexpr bool is_lower_letter(unsigned code) noexcept
{
    return (code >= 'a' && code <= 'z') || (code >= 0xE0 && code <= 0xFE && code != latin1_division);
}

constexpr bool is_upper_letter(unsigned code) noexcept
{
    return (code >= 'A' && code <= 'Z') || (code >= 0xC0 && code <= 0xDE && code != latin1_multiplication);
}

constexpr unsigned other_case(unsigned letter) noexcept
{
    constexpr unsigned case_bit = 0x20;
    return letter ^ case_bit;
}

// What Shift makes of a character where the terminal does not say: a lower
// case letter's upper case, and none (0) for ÿ.
constexpr unsigned shifted(unsigned code) noexcept
{
    if (code == latin1_y_diaeresis) {
        return no_character;
    }
    return is_lower_letter(code) ? other_case(code) : code;
}

// Caps Lock turns a letter's case over.
constexpr unsigned case_turned(unsigned code) noexcept
{
    if (code == latin1_y_diaeresis) {
        return no_character;
    }
    return is_lower_letter(code) || is_upper_letter(code) ? other_case(code) : code;
}

// What Ctrl makes of a character, as X terminals send it without these
// encodings: `@` to `~` and space give their control code, 2 to 8 and `/`
// the codes that VT220 keyboards give them, `?` DEL like xterm; the rest is
// unchanged (Ctrl+1 sends `1`, 49).
constexpr unsigned with_ctrl(unsigned character) noexcept
{
    constexpr unsigned control_bits = 0x1F;
    if ((character >= '@' && character <= '~') || character == ' ') {
        return character & control_bits;
    }
    if (character == '2') {
        return 0;
    }
    if (character >= '3' && character <= '7') {
        return character - '3' + escape_code;
    }
    if (character == '8' || character == '?') {
        return delete_code;
    }
    if (character == '/') {
        return '_' & control_bits;
    }
    return character;
}

constexpr unsigned ascii_limit = 0x80;
constexpr unsigned first_control_above = 0x20;

// The code of the character the reported key types, the way the same key
// gives it where the terminal sends it plainly.
unsigned typed_code(const reported_key& reported) noexcept
{
    const unsigned modifiers = reported.modifiers;
    unsigned code = reported.code;
    if ((modifiers & (alt_bit | meta_or_super_bit | hyper_bit | meta_bit)) != 0) {
        return no_character;
    }
    if (reported.text != 0) {
        code = reported.text;
    } else if (code < first_control_above || code == delete_code) {
        // Enter, Tab, Backspace and Esc, whatever else is held.
    } else if ((modifiers & ctrl_bit) != 0) {
        // Ctrl with Shift acts on the shifted key where it is reported, as
        // xterm's forms report it and the key sent plainly gives it
        // (Ctrl+Shift+; is `:`); a non-ASCII key on the US layout's key.
        if (code >= ascii_limit && reported.base != 0) {
            code = reported.base;
        } else if ((modifiers & shift_bit) != 0 && reported.shifted != 0) {
            code = reported.shifted;
        }
        code = with_ctrl(code);
    } else {
        if ((modifiers & shift_bit) != 0) {
            code = reported.shifted != 0 ? reported.shifted : shifted(code);
        }
        if ((modifiers & caps_lock_bit) != 0) {
            code = case_turned(code);
        }
    }
    return code == delete_code ? backspace_code : code;
}

constexpr unsigned modifier_bits(unsigned field) noexcept
{
    return field > 0 ? field - 1 : 0;
}

constexpr bool plain_numbers(const parameter_numbers& given, std::size_t fields) noexcept
{
    if (!given.well_formed || given.fields != fields) {
        return false;
    }
    for (std::size_t field = 0; field < fields; ++field) {
        if (given.parts[field] != 1) {
            return false;
        }
    }
    return true;
}

// kitty's event types, given after the modifiers (`CSI 1 ; 5 : 3 A`), in
// every form of a key: 1 press, 2 repeat, 3 release.
constexpr bool is_release(const parameter_numbers& given) noexcept
{
    constexpr unsigned release_event = 3;
    return given.well_formed && given.fields >= 2 && given.parts[1] >= 2 && given.value[1][1] == release_event;
}

// `CSI code[:shifted[:base]] [; modifiers[:event] [; text]] u`.
key_decision csi_u_key(const parameter_numbers& given, std::size_t used) noexcept
{
    if (!given.well_formed || given.fields == 0) {
        return key(no_character, used);
    }
    const auto& value = given.value;
    reported_key reported;
    reported.code = keypad_character(value[0][0]);
    if (is_lock_or_modifier_key(reported.code)) {
        return report(used);
    }
    if (reported.code >= private_use_first && reported.code <= private_use_last) {
        return key(no_character, used);
    }
    reported.shifted = given.parts[0] > 1 ? value[0][1] : 0;
    reported.base = given.parts[0] > 2 ? value[0][2] : 0;
    reported.modifiers = given.fields > 1 ? modifier_bits(value[1][0]) : 0;
    reported.text = given.fields > 2 ? value[2][0] : 0;
    return key(typed_code(reported), used);
}

// `CSI 27 ; modifiers ; code ~` (xterm's modifyOtherKeys), the bracketed
// paste's markers `CSI 200 ~` and `CSI 201 ~`, and the editing and function
// keys, which type nothing.
key_decision tilde_key(const parameter_numbers& given, std::size_t used) noexcept
{
    constexpr unsigned other_keys_introducer = 27;
    constexpr unsigned paste_start = 200;
    constexpr unsigned paste_end = 201;
    const auto& value = given.value;
    if (plain_numbers(given, 1) && (value[0][0] == paste_start || value[0][0] == paste_end)) {
        return report(used);
    }
    if (plain_numbers(given, 3) && value[0][0] == other_keys_introducer) {
        reported_key reported;
        reported.code = value[2][0];
        reported.modifiers = modifier_bits(value[1][0]);
        return key(typed_code(reported), used);
    }
    return key(no_character, used);
}

// `CSI 1 ; M R` is F3 with the modifiers M - 1 (2 to 16 in xterm's forms)
// and also the cursor's position at row 1: there it is taken as the key.
constexpr bool is_modified_f3(const parameter_numbers& given) noexcept
{
    constexpr unsigned most_modifiers = 16;
    return given.value[0][0] == 1 && given.value[1][0] >= 2 && given.value[1][0] <= most_modifiers;
}

// What a whole control sequence means, by its shape and final byte.
key_decision sequence_meaning(const control_sequence& sequence, std::size_t used) noexcept
{
    // Replies to queries (`CSI ? 1 ; 2 $ y`, `CSI > 41 ; 354 ; 0 c`) and SGR
    // mouse reports (`CSI < 0 ; 12 ; 4 M`): no key sends a private marker.
    if (sequence.marker != 0) {
        return report(used);
    }
    const parameter_numbers& given = sequence.parameters;
    if (sequence.intermediates != 0) {
        // A mode's state in ANSI mode, `CSI 4 ; 1 $ y`.
        const bool mode_state = sequence.intermediates == 1 && sequence.intermediate == '$' && sequence.final == 'y' &&
                                plain_numbers(given, 2);
        return mode_state ? report(used) : key(no_character, used);
    }
    if (is_release(given)) {
        return report(used);
    }
    switch (sequence.final) {
    case 'n': // the device's status, `CSI 0 n`
    case 't': // the window's state and size, `CSI 8 ; 24 ; 80 t`; an in-band resize
        return report(used);
    case 'R': // the cursor's position, unless it is a modified F3
        return plain_numbers(given, 2) && !is_modified_f3(given) ? report(used) : key(no_character, used);
    case 'I': // focus in
    case 'O': // focus out
        return given.fields == 0 ? report(used) : key(no_character, used);
    case 'M': // rxvt-unicode's mouse report, `CSI button ; column ; row M`
        return plain_numbers(given, 3) ? report(used) : key(no_character, used);
    case '~':
        return tilde_key(given, used);
    case 'u':
        return csi_u_key(given, used);
    default: // the cursor and editing keys, rxvt-unicode's `$` forms, ...
        return key(no_character, used);
    }
}

key_decision own_meaning(const key_frame& frame) noexcept
{
    switch (frame.form) {
    case key_form::character:
        return key(frame.character == delete_code ? backspace_code : frame.character, frame.used);
    case key_form::control_sequence:
        return sequence_meaning(frame.sequence, frame.used);
    case key_form::x10_mouse:
    case key_form::string_reply:
        return report(frame.used);
    case key_form::single_shift:
    case key_form::linux_function:
    case key_form::cut_off:
        break;
    }
    return key(no_character, frame.used);
}

} // namespace

key_decision key_meaning(const key_frame& frame) noexcept
{
    if (!frame.whole) {
        return {key_verdict::read_more, no_character, 0, frame.string_body};
    }
    if (!frame.alt) {
        return own_meaning(frame);
    }
    const key_decision own = own_meaning(frame);
    // No key sends a report or a release after Esc: the Esc was a key of its
    // own, pressed just before the terminal sent the report.
    if (own.verdict == key_verdict::report) {
        return key(escape_code, 1);
    }
    // Alt with a key: a shortcut, which types nothing.
    return key(no_character, own.used);
}

} // namespace octdec
