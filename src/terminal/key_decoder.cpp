#include "terminal/key_decoder.hpp"

#include <array>

namespace octdec {
namespace {

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t delete_byte = 0x7F;
constexpr std::uint8_t backspace_code = 0x08;
constexpr std::uint8_t eight_bit_csi = 0x9B;
constexpr std::uint8_t eight_bit_ss3 = 0x8F;
constexpr int escape_code = 27;
constexpr int no_character = 0;
constexpr unsigned largest_key_code = 0xFF;
constexpr std::uint8_t rxvt_shift_final = '$';
// CSI u numbers of keys with no character (F13 and up, the keypad, media keys).
constexpr unsigned private_use_first = 0xE000;
constexpr unsigned private_use_last = 0xF8FF;

constexpr key_decision key(int code, std::size_t used) noexcept
{
    return {true, code, used, false};
}

constexpr key_decision need_more() noexcept
{
    return {};
}

// The bytes ran out inside a sequence: wait for more, or end the key here.
constexpr key_decision ran_out(std::size_t size, int code, bool more_may_follow) noexcept
{
    return more_may_follow ? need_more() : key(code, size);
}

constexpr bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) noexcept
{
    return byte >= low && byte <= high;
}

constexpr bool is_parameter(std::uint8_t byte) noexcept
{
    return in_range(byte, 0x30, 0x3F);
}

constexpr bool is_intermediate(std::uint8_t byte) noexcept
{
    return in_range(byte, 0x20, 0x2F);
}

constexpr bool is_final(std::uint8_t byte) noexcept
{
    return in_range(byte, 0x40, 0x7E);
}

// The numbers of a control sequence's parameters: up to three fields split
// by `;`, each of up to three parts split by `:` (`CSI 97:65;2u`). An empty
// part is 0.
struct parameters {
    static constexpr std::size_t most_fields = 3;
    static constexpr std::size_t most_parts = 3;
    std::array<std::array<unsigned, most_parts>, most_fields> value{};
    std::array<std::size_t, most_fields> parts{};
    std::size_t fields = 0;
    bool well_formed = true; // only digits, `;` and `:`, within the limits
};

parameters read_parameters(std::span<const std::uint8_t> bytes) noexcept
{
    // Above every code point, and far from overflowing.
    constexpr unsigned saturated = 0x1000000;
    constexpr unsigned decimal = 10;
    parameters result;
    if (bytes.empty()) {
        return result;
    }
    std::size_t field = 0;
    std::size_t part = 0;
    result.fields = 1;
    result.parts[0] = 1;
    for (const std::uint8_t byte : bytes) {
        if (byte >= '0' && byte <= '9') {
            unsigned& number = result.value[field][part];
            number = number >= saturated ? saturated : number * decimal + (byte - '0');
        } else if (byte == ';' && field + 1 < parameters::most_fields) {
            ++field;
            part = 0;
            ++result.fields;
            result.parts[field] = 1;
        } else if (byte == ':' && part + 1 < parameters::most_parts) {
            ++part;
            ++result.parts[field];
        } else if (byte == ':' && field + 1 == parameters::most_fields) {
            break; // more characters of the text a key types: its first counts
        } else {
            result.well_formed = false;
            return result;
        }
    }
    return result;
}

// A key reported with its modifiers, as xterm's modifyOtherKeys and the CSI u
// encoding report it.
struct reported_key {
    unsigned code = 0;    // the character, or a functional key's number
    unsigned shifted = 0; // the character with Shift, when reported (0: not)
    unsigned base = 0;    // the key's character on a US layout, when reported
    unsigned modifiers = 0;
    unsigned event = 1; // 1 press, 2 repeat, 3 release
    unsigned text = 0;  // the first character the key types, when reported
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
constexpr unsigned release_event = 3;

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

constexpr bool is_lower_letter(unsigned code) noexcept
{
    return code >= 'a' && code <= 'z';
}

constexpr bool is_letter(unsigned code) noexcept
{
    return is_lower_letter(code) || (code >= 'A' && code <= 'Z');
}

constexpr unsigned other_case(unsigned letter) noexcept
{
    constexpr unsigned case_bit = 0x20;
    return letter ^ case_bit;
}

// What Ctrl makes of a character, as X terminals send it without these
// encodings: `@` to `~` and space give their control code, 2 to 8 and `/`
// the codes that VT220 keyboards give them, `?` DEL like xterm; the rest is
// unchanged (Ctrl+1 sends `1`, 49).
constexpr unsigned with_ctrl(unsigned character) noexcept
{
    constexpr unsigned control_bits = 0x1F;
    constexpr unsigned delete_code = 0x7F;
    if ((character >= '@' && character <= '~') || character == ' ') {
        return character & control_bits;
    }
    if (character == '2') {
        return 0;
    }
    if (character >= '3' && character <= '7') {
        return character - '3' + escape;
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
key_decision typed_key(const reported_key& reported, std::size_t used) noexcept
{
    if (reported.event == release_event || is_lock_or_modifier_key(reported.code)) {
        return {true, no_character, used, true};
    }
    const unsigned modifiers = reported.modifiers;
    unsigned code = reported.code;
    if ((modifiers & (alt_bit | meta_or_super_bit | hyper_bit | meta_bit)) != 0) {
        code = no_character;
    } else if (reported.text != 0) {
        code = reported.text;
    } else if (code < first_control_above || code == delete_byte) {
        // Enter, Tab, Backspace and Esc, whatever else is held.
    } else if ((modifiers & ctrl_bit) != 0) {
        const bool use_base = code >= ascii_limit && reported.base != 0;
        code = with_ctrl(use_base ? reported.base : code);
    } else {
        if ((modifiers & shift_bit) != 0) {
            if (reported.shifted != 0) {
                code = reported.shifted;
            } else if (is_lower_letter(code)) {
                code = other_case(code);
            }
        }
        if ((modifiers & caps_lock_bit) != 0 && is_letter(code)) {
            code = other_case(code);
        }
    }
    if (code == delete_byte) {
        code = backspace_code;
    }
    return key(code <= largest_key_code ? static_cast<int>(code) : no_character, used);
}

// `CSI 27 ; modifiers ; code ~` (xterm's modifyOtherKeys) and
// `CSI code[:shifted[:base]] [; modifiers[:event] [; text]] u`; anything else
// ending in `~` or `u` is a key that types nothing.
key_decision reported_or_plain(std::span<const std::uint8_t> body, std::uint8_t final, std::size_t used) noexcept
{
    constexpr unsigned other_keys_introducer = 27;
    const parameters given = read_parameters(body);
    if (!given.well_formed || given.fields == 0) {
        return key(no_character, used);
    }
    const auto& value = given.value;
    reported_key reported;
    if (final == '~') {
        const bool other_keys = given.fields == 3 && value[0][0] == other_keys_introducer && given.parts[0] == 1 &&
                                given.parts[1] == 1 && given.parts[2] == 1;
        if (!other_keys) {
            return key(no_character, used);
        }
        reported.code = value[2][0];
        reported.modifiers = value[1][0] > 0 ? value[1][0] - 1 : 0;
        return typed_key(reported, used);
    }
    reported.code = value[0][0];
    reported.shifted = given.parts[0] > 1 ? value[0][1] : 0;
    reported.base = given.parts[0] > 2 ? value[0][2] : 0;
    if (given.fields > 1) {
        reported.modifiers = value[1][0] > 0 ? value[1][0] - 1 : 0;
        reported.event = given.parts[1] > 1 ? value[1][1] : 1;
    }
    if (given.fields > 2) {
        reported.text = value[2][0];
    }
    if (reported.code >= private_use_first && reported.code <= private_use_last &&
        !is_lock_or_modifier_key(reported.code) && reported.event != release_event) {
        return key(no_character, used);
    }
    return typed_key(reported, used);
}

// Control sequence body after `ESC [` or 0x9B: parameters, intermediates, one
// final byte. The Linux console's function keys put a second `[` first, and
// rxvt-unicode ends its Shift forms with `$` right after the parameters.
key_decision control_sequence(std::span<const std::uint8_t> bytes, std::size_t start, bool more_may_follow) noexcept
{
    const std::size_t size = bytes.size();
    if (start < size && bytes[start] == '[') {
        const std::size_t letter = start + 1;
        if (letter == size) {
            return ran_out(size, no_character, more_may_follow);
        }
        return key(no_character, is_final(bytes[letter]) ? letter + 1 : letter);
    }
    bool in_intermediates = false;
    for (std::size_t index = start; index < size; ++index) {
        const std::uint8_t byte = bytes[index];
        if (is_parameter(byte) && !in_intermediates) {
            continue;
        }
        if (byte == rxvt_shift_final && !in_intermediates && index > start) {
            return key(no_character, index + 1);
        }
        if (is_intermediate(byte)) {
            in_intermediates = true;
            continue;
        }
        if ((byte == '~' || byte == 'u') && !in_intermediates) {
            return reported_or_plain(bytes.subspan(start, index - start), byte, index + 1);
        }
        // A byte that fits nowhere is not part of the sequence.
        return key(no_character, is_final(byte) ? index + 1 : index);
    }
    return ran_out(size, no_character, more_may_follow);
}

// SS3 body after `ESC O` or 0x8F: optional parameters (older modifier
// forms such as `ESC O 5 P`), then one final byte.
key_decision single_shift(std::span<const std::uint8_t> bytes, std::size_t start, bool more_may_follow) noexcept
{
    const std::size_t size = bytes.size();
    for (std::size_t index = start; index < size; ++index) {
        const std::uint8_t byte = bytes[index];
        if (is_parameter(byte)) {
            continue;
        }
        const bool ends = is_final(byte) || is_intermediate(byte);
        return key(no_character, ends ? index + 1 : index);
    }
    return ran_out(size, no_character, more_may_follow);
}

struct utf8_lead {
    std::size_t length = 0; // 0: not a lead byte
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    unsigned payload = 0;
};

constexpr utf8_lead describe_lead(std::uint8_t byte) noexcept
{
    constexpr unsigned two_byte_payload = 0x1F;
    constexpr unsigned three_byte_payload = 0x0F;
    constexpr unsigned four_byte_payload = 0x07;
    if (in_range(byte, 0xC2, 0xDF)) {
        return {2, 0x80, 0xBF, byte & two_byte_payload};
    }
    if (byte == 0xE0) {
        return {3, 0xA0, 0xBF, byte & three_byte_payload};
    }
    if (byte == 0xED) { // no UTF-16 surrogates
        return {3, 0x80, 0x9F, byte & three_byte_payload};
    }
    if (in_range(byte, 0xE1, 0xEF)) {
        return {3, 0x80, 0xBF, byte & three_byte_payload};
    }
    if (byte == 0xF0) {
        return {4, 0x90, 0xBF, byte & four_byte_payload};
    }
    if (in_range(byte, 0xF1, 0xF3)) {
        return {4, 0x80, 0xBF, byte & four_byte_payload};
    }
    if (byte == 0xF4) { // nothing above U+10FFFF
        return {4, 0x80, 0x8F, byte & four_byte_payload};
    }
    return {};
}

// A UTF-8 character whose lead byte is at `start`. `alt` says it came after
// an Esc, which makes the key one that types no character.
key_decision utf8_character(std::span<const std::uint8_t> bytes, std::size_t start, bool alt,
                            bool more_may_follow) noexcept
{
    constexpr unsigned continuation_payload = 0x3F;
    constexpr unsigned continuation_bits = 6;
    const utf8_lead lead = describe_lead(bytes[start]);
    // Anything short of a whole character is an 8-bit terminal's character.
    const int malformed_code = alt ? no_character : bytes[start];
    unsigned code_point = lead.payload;
    const std::size_t end = start + lead.length;
    for (std::size_t index = start + 1; index < end; ++index) {
        if (index == bytes.size()) {
            return ran_out(index, malformed_code, more_may_follow);
        }
        const std::uint8_t byte = bytes[index];
        const bool second = index == start + 1;
        const bool fits = second ? in_range(byte, lead.second_low, lead.second_high) : in_range(byte, 0x80, 0xBF);
        if (!fits) {
            return key(malformed_code, index);
        }
        code_point = (code_point << continuation_bits) | (byte & continuation_payload);
    }
    const bool fits_a_key_code = code_point <= largest_key_code;
    return key(alt || !fits_a_key_code ? no_character : static_cast<int>(code_point), end);
}

// What follows an Esc at `start - 1`: a sequence, or Alt with a key.
key_decision after_escape(std::span<const std::uint8_t> bytes, std::size_t start, bool more_may_follow) noexcept
{
    const std::size_t size = bytes.size();
    if (start == size) {
        return ran_out(size, start == 1 ? escape_code : no_character, more_may_follow);
    }
    const std::uint8_t byte = bytes[start];
    if (byte == '[') {
        return control_sequence(bytes, start + 1, more_may_follow);
    }
    if (byte == 'O') {
        return single_shift(bytes, start + 1, more_may_follow);
    }
    const bool after_double_escape = start != 1;
    if (after_double_escape) {
        // Only a sequence continues Alt-Esc; anything else is the next key.
        return key(no_character, start);
    }
    if (byte == escape) {
        // Alt-Esc, or Alt with a key that sends a sequence (`ESC ESC [ A`),
        // which types nothing whatever the sequence says.
        key_decision with_alt = after_escape(bytes, start + 1, more_may_follow);
        with_alt.code = no_character;
        with_alt.skip = false;
        return with_alt;
    }
    if (describe_lead(byte).length != 0) {
        return utf8_character(bytes, start, true, more_may_follow);
    }
    return key(no_character, start + 1);
}

} // namespace

key_decision decode_key(std::span<const std::uint8_t> bytes, bool more_may_follow) noexcept
{
    if (bytes.empty()) {
        return need_more();
    }
    const std::uint8_t first = bytes[0];
    if (first == escape) {
        return after_escape(bytes, 1, more_may_follow);
    }
    if (first == eight_bit_csi) {
        return control_sequence(bytes, 1, more_may_follow);
    }
    if (first == eight_bit_ss3) {
        return single_shift(bytes, 1, more_may_follow);
    }
    if (first == delete_byte) {
        return key(backspace_code, 1);
    }
    if (describe_lead(first).length != 0) {
        return utf8_character(bytes, 0, false, more_may_follow);
    }
    return key(first, 1);
}

} // namespace octdec
