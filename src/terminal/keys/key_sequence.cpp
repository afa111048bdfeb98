#include "terminal/keys/key_sequence.hpp"

#include <algorithm>
#include <string_view>

namespace octdec {
namespace {

constexpr std::uint8_t escape = 0x1B;
constexpr std::uint8_t eight_bit_csi = 0x9B;
constexpr std::uint8_t eight_bit_ss3 = 0x8F;
constexpr std::uint8_t bell = 0x07;
constexpr std::uint8_t eight_bit_string_terminator = 0x9C;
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

// The numbers of the parameters' bytes (0x30..0x3F after any private marker).
parameter_numbers read_parameters(std::span<const std::uint8_t> bytes) noexcept
{
    // Above every code point, and far from overflowing.
    constexpr unsigned saturated = 0x1000000;
    constexpr unsigned decimal = 10;
    parameter_numbers result;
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
        } else if (byte == ';' && field + 1 < parameter_numbers::most_fields) {
            ++field;
            part = 0;
            ++result.fields;
            result.parts[field] = 1;
        } else if (byte == ':' && part + 1 < parameter_numbers::most_parts) {
            ++part;
            ++result.parts[field];
        } else if (byte == ':' && field + 1 == parameter_numbers::most_fields) {
            break; // more characters of the text a key types: its first counts
        } else {
            result.well_formed = false;
            return result;
        }
    }
    return result;
}

// Whether the parameters are one number: rxvt-unicode's `$` keys have one,
// a mode's state reported in ANSI mode (`CSI 4 ; 1 $ y`) two.
constexpr bool one_number(std::span<const std::uint8_t> parameters) noexcept
{
    return !parameters.empty() && std::all_of(parameters.begin(), parameters.end(),
                                              [](std::uint8_t byte) { return byte >= '0' && byte <= '9'; });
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
    const bool marked = index < size && is_private_marker(bytes[index]);
    if (marked) {
        sequence.marker = bytes[index];
        ++index;
    }
    const std::size_t parameters_start = index;
    // After a private marker, a reply: whatever its parameters hold (a comma,
    // say), it is read to its final byte.
    while (index < size && (is_parameter(bytes[index]) || (marked && is_intermediate(bytes[index])))) {
        ++index;
    }
    const std::span<const std::uint8_t> parameter_bytes = bytes.subspan(parameters_start, index - parameters_start);
    const bool rxvt_shift = index < size && bytes[index] == rxvt_shift_final && !marked && one_number(parameter_bytes);
    if (!rxvt_shift) {
        const std::size_t intermediates_start = index;
        while (index < size && is_intermediate(bytes[index])) {
            ++index;
        }
        sequence.intermediates = index - intermediates_start;
        sequence.intermediate = sequence.intermediates > 0 ? bytes[intermediates_start] : 0;
        if (index == size) {
            return ran_out(size, alt, more_may_follow);
        }
        if (!is_final(bytes[index])) {
            // A byte that fits nowhere is not part of the sequence.
            return of_form(key_form::cut_off, index, alt);
        }
    }
    sequence.parameters = read_parameters(parameter_bytes);
    sequence.final = bytes[index];
    key_frame frame = of_form(key_form::control_sequence, index + 1, alt);
    frame.sequence = sequence;
    const bool csi_m = sequence.final == x10_mouse_final && index == body;
    return csi_m ? x10_mouse_or_key(bytes, frame, more_may_follow) : frame;
}

// The strings a terminal may send in reply: OSC, DCS, APC, PM and SOS.
enum class string_kind : std::uint8_t { none, osc, dcs, apc, pm, sos };

constexpr string_kind string_after_escape(std::uint8_t byte) noexcept
{
    switch (byte) {
    case ']':
        return string_kind::osc;
    case 'P':
        return string_kind::dcs;
    case '_':
        return string_kind::apc;
    case '^':
        return string_kind::pm;
    case 'X':
        return string_kind::sos;
    default:
        return string_kind::none;
    }
}

constexpr string_kind eight_bit_string(std::uint8_t byte) noexcept
{
    switch (byte) {
    case 0x9D:
        return string_kind::osc;
    case 0x90:
        return string_kind::dcs;
    case 0x9F:
        return string_kind::apc;
    case 0x9E:
        return string_kind::pm;
    case 0x98:
        return string_kind::sos;
    default:
        return string_kind::none;
    }
}

enum class head_match : std::uint8_t { partial, whole, none };

struct string_head {
    head_match match = head_match::none;
    std::size_t end = 0; // where the body starts, when whole
};

constexpr bool is_digit(std::uint8_t byte) noexcept
{
    return in_range(byte, '0', '9');
}

// An OSC reply's number (10 a colour, 52 the clipboard, 1337...) and `;`.
constexpr string_head osc_head(std::span<const std::uint8_t> bytes, std::size_t start) noexcept
{
    constexpr std::size_t most_digits = 5;
    for (std::size_t index = start; index < bytes.size(); ++index) {
        const std::size_t digits = index - start;
        if (bytes[index] == ';' && digits > 0) {
            return {head_match::whole, index + 1};
        }
        if (!is_digit(bytes[index]) || digits == most_digits) {
            return {};
        }
    }
    return {head_match::partial};
}

// Bytes that begin the head `known` of a reply, or the whole of it.
constexpr string_head known_head(std::span<const std::uint8_t> bytes, std::size_t start,
                                 std::span<const std::string_view> known) noexcept
{
    const std::size_t given = bytes.size() - start;
    bool partial = false;
    for (const std::string_view head : known) {
        const std::size_t compared = std::min(given, head.size());
        const bool same = std::equal(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(compared),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(start));
        if (same && compared == head.size()) {
            return {head_match::whole, start + head.size()};
        }
        partial = partial || same;
    }
    return {partial ? head_match::partial : head_match::none};
}

// The DCS replies: a setting (DECRQSS, `1 $ r`, `0 $ r` for a bad request),
// a capability (XTGETTCAP, `1 + r`, `0 + r`), the terminal's name and
// version (XTVERSION, `> |`), its unit id (DA3, `! |`), the cursor and the
// tab stops (DECCIR `1 $ u`, DECTABSR `2 $ u`).
constexpr std::array<std::string_view, 8> dcs_heads = {"1$r", "0$r", "1+r", "0+r", ">|", "!|", "1$u", "2$u"};

// kitty's graphics replies: `G`, a key and `=` (`ESC _ G i=31;OK ESC \`).
constexpr string_head apc_head(std::span<const std::uint8_t> bytes, std::size_t start) noexcept
{
    const std::array<bool (*)(std::uint8_t), 3> shape = {
        [](std::uint8_t byte) { return byte == 'G'; },
        [](std::uint8_t byte) { return in_range(byte, 'a', 'z') || in_range(byte, 'A', 'Z'); },
        [](std::uint8_t byte) { return byte == '='; },
    };
    for (std::size_t index = 0; index < shape.size(); ++index) {
        if (start + index == bytes.size()) {
            return {head_match::partial};
        }
        if (!shape[index](bytes[start + index])) {
            return {};
        }
    }
    return {head_match::whole, start + shape.size()};
}

// No terminal replies with PM or SOS, so no head is known: such a string is
// taken whole only when its end comes without a pause, within longest_key.
constexpr string_head head_of(string_kind kind, std::span<const std::uint8_t> bytes, std::size_t start) noexcept
{
    switch (kind) {
    case string_kind::osc:
        return osc_head(bytes, start);
    case string_kind::dcs:
        return known_head(bytes, start, dcs_heads);
    case string_kind::apc:
        return apc_head(bytes, start);
    case string_kind::pm:
    case string_kind::sos:
        return {head_match::whole, start};
    case string_kind::none:
        break;
    }
    return {};
}

// A string that `start` begins after its introducer; `other_key` is what the
// bytes are when they have no reply's shape (Alt+], Alt+P, an 8-bit byte).
// It ends with ST, `ESC \`, or with BEL after OSC; one begun by an 8-bit
// introducer also with 0x9C, which in a 7-bit string may be part of a UTF-8
// character. An Esc before anything else ends a string with a reply's head
// there, unread: that Esc begins what comes next.
key_frame string_reply(std::span<const std::uint8_t> bytes, std::size_t start, string_kind kind, bool eight_bit,
                       const key_frame& other_key, bool alt, bool more_may_follow) noexcept
{
    const string_head head = head_of(kind, bytes, start);
    if (head.match == head_match::none || (head.match == head_match::partial && !more_may_follow)) {
        return other_key;
    }
    if (head.match == head_match::partial) {
        return incomplete();
    }
    const bool head_only = kind == string_kind::pm || kind == string_kind::sos;
    for (std::size_t index = head.end; index < bytes.size(); ++index) {
        const std::uint8_t byte = bytes[index];
        if ((byte == bell && kind == string_kind::osc) || (byte == eight_bit_string_terminator && eight_bit)) {
            return of_form(key_form::string_reply, index + 1, alt);
        }
        if (byte == escape) {
            if (index + 1 == bytes.size()) {
                break;
            }
            if (bytes[index + 1] == '\\') {
                return of_form(key_form::string_reply, index + 2, alt);
            }
            return head_only ? other_key : of_form(key_form::string_reply, index, alt);
        }
    }
    if (more_may_follow) {
        key_frame waiting = incomplete();
        // PM and SOS, which no terminal replies with, count only when they
        // end within the buffer: their bodies are kept.
        waiting.string_body = head_only ? 0 : head.end;
        return waiting;
    }
    return head_only ? other_key : of_form(key_form::cut_off, bytes.size(), alt);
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
    if (const string_kind kind = eight_bit_string(bytes[0]); kind != string_kind::none) {
        return string_reply(bytes, 1, kind, true, character(bytes[0], 1, false), false, more_may_follow);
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
        if (const string_kind kind = string_after_escape(bytes[next]); kind != string_kind::none) {
            const key_frame other_key = alt ? character(escape, next, alt) : character(bytes[next], next + 1, true);
            return string_reply(bytes, next + 1, kind, false, other_key, alt, more_may_follow);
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
