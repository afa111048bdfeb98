#include "terminal/keys/key_sequence.hpp"

namespace octdec {
namespace {

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t eight_bit_csi = 0x9B;
constexpr std::uint8_t eight_bit_ss3 = 0x8F;
constexpr std::uint8_t rxvt_shift_final = '$';
constexpr std::uint8_t x10_mouse_final = 'M';
constexpr std::size_t x10_payload = 3;
constexpr std::uint8_t lowest_x10_byte = 0x20;

constexpr bool in_range(std::uint8_t byte, std::uint8_t low, std::uint8_t high) noexcept
{
    return byte >= low && byte <= high;
}

constexpr bool is_parameter(std::uint8_t byte) noexcept
{
    return in_range(byte, 0x30, 0x3F);
}

constexpr bool is_private_marker(std::uint8_t byte) noexcept
{
    return in_range(byte, '<', '?');
}

constexpr bool is_intermediate(std::uint8_t byte) noexcept
{
    return in_range(byte, 0x20, 0x2F);
}

constexpr bool is_final(std::uint8_t byte) noexcept
{
    return in_range(byte, 0x40, 0x7E);
}

constexpr key_frame incomplete() noexcept
{
    return {};
}

constexpr key_frame of_form(key_form form, std::size_t used, bool alt) noexcept
{
    key_frame frame;
    frame.whole = true;
    frame.used = used;
    frame.alt = alt;
    frame.form = form;
    return frame;
}

constexpr key_frame character(unsigned code, std::size_t used, bool alt) noexcept
{
    key_frame frame = of_form(key_form::character, used, alt);
    frame.character = code;
    return frame;
}

// The bytes ran out inside a sequence: wait for more, or end it here.
constexpr key_frame ran_out(std::size_t size, bool alt, bool more_may_follow) noexcept
{
    return more_may_follow ? incomplete() : of_form(key_form::cut_off, size, alt);
}

// `CSI M` with nothing between is an X10 mouse report when three bytes of
// 32..255 follow it; when they do not come (the terminal went quiet, or a
// byte below 32 came instead) it is a key on its own, as some consoles send
// F1 or Ctrl+Delete.
key_frame x10_mouse_or_key(std::span<const std::uint8_t> bytes, const key_frame& csi_m, bool more_may_follow) noexcept
{
    const std::size_t end = csi_m.used + x10_payload;
    for (std::size_t index = csi_m.used; index < end; ++index) {
        if (index == bytes.size()) {
            return more_may_follow ? incomplete() : csi_m;
        }
        if (bytes[index] < lowest_x10_byte) {
            return csi_m;
        }
    }
    return of_form(key_form::x10_mouse, end, csi_m.alt);
}

// The Linux console's function keys: `ESC [ [` and one letter.
key_frame linux_function(std::span<const std::uint8_t> bytes, std::size_t letter, bool alt,
                         bool more_may_follow) noexcept
{
    if (letter == bytes.size()) {
        return ran_out(letter, alt, more_may_follow);
    }
    return is_final(bytes[letter]) ? of_form(key_form::linux_function, letter + 1, alt)
                                   : of_form(key_form::cut_off, letter, alt);
}

// A control sequence whose body (what follows `ESC [` or 0x9B) starts at
// `body`.
key_frame control(std::span<const std::uint8_t> bytes, std::size_t body, bool alt, bool more_may_follow) noexcept
{
    const std::size_t size = bytes.size();
    if (body < size && bytes[body] == '[') {
        return linux_function(bytes, body + 1, alt, more_may_follow);
    }
    control_sequence sequence;
    std::size_t index = body;
    if (index < size && is_private_marker(bytes[index])) {
        sequence.marker = bytes[index];
        ++index;
    }
    const std::size_t parameters_start = index;
    while (index < size && is_parameter(bytes[index])) {
        ++index;
    }
    sequence.parameters = bytes.subspan(parameters_start, index - parameters_start);
    const bool rxvt_shift = index < size && bytes[index] == rxvt_shift_final && sequence.marker == 0 && index > body;
    if (!rxvt_shift) {
        const std::size_t intermediates_start = index;
        while (index < size && is_intermediate(bytes[index])) {
            ++index;
        }
        sequence.intermediates = index - intermediates_start;
        if (index == size) {
            return ran_out(size, alt, more_may_follow);
        }
        if (!is_final(bytes[index])) {
            // A byte that fits nowhere is not part of the sequence.
            return of_form(key_form::cut_off, index, alt);
        }
    }
    sequence.final = bytes[index];
    key_frame frame = of_form(key_form::control_sequence, index + 1, alt);
    frame.sequence = sequence;
    const bool csi_m = sequence.final == x10_mouse_final && index == body;
    return csi_m ? x10_mouse_or_key(bytes, frame, more_may_follow) : frame;
}

// An SS3 sequence whose body (what follows `ESC O` or 0x8F) starts at
// `body`: parameters (older modifier forms such as `ESC O 5 P`), then one
// more byte.
key_frame single_shift(std::span<const std::uint8_t> bytes, std::size_t body, bool alt, bool more_may_follow) noexcept
{
    for (std::size_t index = body; index < bytes.size(); ++index) {
        const std::uint8_t byte = bytes[index];
        if (is_parameter(byte)) {
            continue;
        }
        const bool ends = is_final(byte) || is_intermediate(byte);
        return ends ? of_form(key_form::single_shift, index + 1, alt) : of_form(key_form::cut_off, index, alt);
    }
    return ran_out(bytes.size(), alt, more_may_follow);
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

// A byte, or the UTF-8 character whose lead byte is at `start`; anything
// short of a whole character is an 8-bit terminal's character, the lead
// byte itself.
key_frame character_at(std::span<const std::uint8_t> bytes, std::size_t start, bool alt, bool more_may_follow) noexcept
{
    constexpr unsigned continuation_payload = 0x3F;
    constexpr unsigned continuation_bits = 6;
    const std::uint8_t first = bytes[start];
    const utf8_lead lead = describe_lead(first);
    if (lead.length == 0) {
        return character(first, start + 1, alt);
    }
    unsigned code_point = lead.payload;
    const std::size_t end = start + lead.length;
    for (std::size_t index = start + 1; index < end; ++index) {
        if (index == bytes.size()) {
            return more_may_follow ? incomplete() : character(first, index, alt);
        }
        const std::uint8_t byte = bytes[index];
        const bool second = index == start + 1;
        const bool fits = second ? in_range(byte, lead.second_low, lead.second_high) : in_range(byte, 0x80, 0xBF);
        if (!fits) {
            return character(first, index, alt);
        }
        code_point = (code_point << continuation_bits) | (byte & continuation_payload);
    }
    return character(code_point, end, alt);
}

} // namespace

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

key_frame frame_key(std::span<const std::uint8_t> bytes, bool more_may_follow) noexcept
{
    if (bytes.empty()) {
        return incomplete();
    }
    if (bytes[0] == eight_bit_csi) {
        return control(bytes, 1, false, more_may_follow);
    }
    if (bytes[0] == eight_bit_ss3) {
        return single_shift(bytes, 1, false, more_may_follow);
    }
    // Each Esc either introduces a sequence or stands for Alt; once one
    // stands for Alt, an Esc after it introduces a sequence or is the Esc key.
    bool alt = false;
    std::size_t start = 0;
    while (bytes[start] == escape) {
        const std::size_t next = start + 1;
        if (next == bytes.size()) {
            return more_may_follow ? incomplete() : character(escape, next, alt);
        }
        if (bytes[next] == '[') {
            return control(bytes, next + 1, alt, more_may_follow);
        }
        if (bytes[next] == 'O') {
            return single_shift(bytes, next + 1, alt, more_may_follow);
        }
        if (alt) {
            return character(escape, next, alt);
        }
        alt = true;
        start = next;
    }
    return character_at(bytes, start, alt, more_may_follow);
}

} // namespace octdec
