#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Where the bytes of one key, or of one report the terminal sends unasked,
// end, and what shape they have; what they mean is key_meaning.hpp's job.
// The shapes, and why each is taken: doc/keys.md.
namespace octdec {

// The numbers of a control sequence's parameters: up to three fields split
// by `;`, each of up to three parts split by `:` (`CSI 97:65;2u`). An empty
// part is 0. More characters of a key's text, as further parts of the third
// field, are left out: its first counts.
struct parameter_numbers {
    static constexpr std::size_t most_fields = 3;
    static constexpr std::size_t most_parts = 3;
    std::array<std::array<unsigned, most_parts>, most_fields> value{};
    std::array<std::uint8_t, most_fields> parts{};
    std::uint8_t fields = 0; // 0: no parameters at all
    bool well_formed = true; // only digits, `;` and `:`, within the limits
};

// A whole control sequence, ECMA-48's shape: `CSI`, a private marker, the
// parameters, intermediate bytes, one final byte.
struct control_sequence {
    std::uint8_t marker = 0; // `<`, `=`, `>` or `?` before the parameters; 0 for none
    parameter_numbers parameters{};
    std::size_t intermediates = 0; // how many bytes of 0x20..0x2F before the final byte
    std::uint8_t intermediate = 0; // the first of them; 0 for none
    std::uint8_t final = 0;
};

enum class key_form : std::uint8_t {
    character,        // one byte, or one UTF-8 character: `character`
    control_sequence, // `ESC [` or 0x9B and a whole sequence: `sequence`
    single_shift,     // `ESC O` or 0x8F, parameters, one more byte
    linux_function,   // the Linux console's `ESC [ [` and a letter
    x10_mouse,        // `CSI M` and its three bytes: button, column, row
    string_reply,     // OSC, DCS, APC, PM or SOS with a reply's shape, to its end
    cut_off,          // a sequence ended before its final byte
};

struct key_frame {
    // False: the bytes may be the start of a longer key or report; read more.
    bool whole = false;
    // How many of the bytes it is made of, 1..bytes.size(), when whole.
    std::size_t used = 0;
    // Not whole, inside the body of a string reply: where the body starts
    // (key_decision::string_body); 0 otherwise.
    std::size_t string_body = 0;
    // Its own bytes came after an Esc that stands for Alt (`ESC a`,
    // `ESC ESC [ A`); the Esc is then the first byte.
    bool alt = false;
    key_form form = key_form::character;
    // key_form::character: the code point, or the byte itself where it
    // starts no whole UTF-8 character (an 8-bit terminal's character).
    unsigned character = 0;
    control_sequence sequence{}; // key_form::control_sequence
};

// Finds the first key or report in `bytes`. `more_may_follow` false means no
// further bytes will come: the bytes are then always whole.
key_frame frame_key(std::span<const std::uint8_t> bytes, bool more_may_follow) noexcept;

} // namespace octdec
