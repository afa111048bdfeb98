#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace octdec {

// What the bytes read so far from the terminal amount to.
struct key_decision {
    // False: the bytes may be the start of a longer key; read more.
    bool decided = false;
    // The key's code, 0..255, when decided.
    int code = 0;
    // How many of the bytes the key is made of, 1..bytes.size(), when decided.
    // Fewer than given only when a byte cannot continue a malformed sequence,
    // and when an Esc comes before a report (the Esc is then the key).
    std::size_t used = 0;
    // True when the bytes are not a key press but something the terminal
    // reports while a mode asks it to (focus, the mouse, a key's release, a
    // modifier or lock key alone, a reply to a query, a paste's marker): the
    // wait goes on. A skipped report is decided at its last byte, so `used`
    // is then all the bytes given one at a time, and `code` is 0.
    bool skip = false;
};

// Turns the bytes of one key press into its code (key_sequence.hpp finds
// where they end, key_meaning.hpp what they mean):
// - a 7-bit byte gives its own code, except DEL (Backspace), which gives 8
//   like Ctrl-H;
// - a lone Esc gives 27 once no more bytes follow;
// - an escape sequence (CSI `ESC [`, SS3 `ESC O`, the Linux console's
//   `ESC [ [ x`, their 8-bit forms 0x9B and 0x8F, and Alt with a key, sent as
//   Esc and the key's bytes) gives 0 and is taken whole; rxvt-unicode's `$`
//   after the parameters ends a sequence like a final byte, unless a private
//   marker began them;
// - a key reported with its modifiers, `CSI 27 ; M ; code ~` (xterm's
//   modifyOtherKeys) or `CSI code[:shifted[:base]] [; M[:event] [; text]] u`
//   (CSI u), gives the code of what the key types: Ctrl with a letter 1..26,
//   Ctrl with `@ [ \ ] ^ _` or space their control code, Shift the shifted
//   character, Enter, Tab, Backspace and Esc 13, 9, 8 and 27 whatever is
//   held, and 0 with Alt (or Meta, Super, Hyper), for a code point above 255
//   and for the keys that CSI u numbers in the private-use range;
// - skipped whole, as no key press: focus in and out (`CSI I`, `CSI O`);
//   mouse reports (X10 `CSI M` and three bytes of 32..255, SGR
//   `CSI < b ; x ; y M` or `m`, rxvt-unicode's `CSI b ; x ; y M`); a key's
//   release (event 3 after the modifiers, `CSI 1 ; 1 : 3 A`,
//   `CSI 5 ; 1 : 3 ~`, `CSI 97 ; 1 : 3 u`); a modifier or lock key alone
//   (CSI u); any sequence with a private marker `<`, `=`, `>` or `?`
//   (replies to queries); and the bracketed paste's markers `CSI 200 ~` and
//   `CSI 201 ~`, so that a paste gives its first character. `CSI M` without
//   its three bytes, once no more follow, is a key giving 0. Esc before any
//   of these is the Esc key, 27, on its own;
// - a UTF-8 character gives its code point when that is at most 255 and 0
//   otherwise; a byte of 128..255 that starts no UTF-8 character, or one that
//   is not followed by the rest of one, is a character of an 8-bit terminal
//   and gives its own value.
// `more_may_follow` false means no further bytes will come (the terminal went
// quiet, or the buffer is full): the bytes must then be decided.
key_decision decode_key(std::span<const std::uint8_t> bytes, bool more_may_follow) noexcept;

} // namespace octdec
