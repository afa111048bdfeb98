#include "terminal/key_decoder.hpp"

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

constexpr key_decision key(int code, std::size_t used) noexcept
{
    return {true, code, used};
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

// Control sequence body after `ESC [` or 0x9B: parameters, intermediates, one
// final byte. The Linux console's function keys put a second `[` first.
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
        if (is_intermediate(byte)) {
            in_intermediates = true;
            continue;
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
        // Alt-Esc, or Alt with a key that sends a sequence (`ESC ESC [ A`).
        return after_escape(bytes, start + 1, more_may_follow);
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
