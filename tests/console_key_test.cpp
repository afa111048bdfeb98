#include "terminal/keys/console_key.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using octdec::console_key_event;
using namespace octdec::virtual_key;

constexpr std::uint32_t left_ctrl = octdec::console_modifier::left_ctrl;
constexpr std::uint32_t right_ctrl = octdec::console_modifier::right_ctrl;
constexpr std::uint32_t left_alt = octdec::console_modifier::left_alt;
constexpr std::uint32_t right_alt_held = octdec::console_modifier::right_alt;
constexpr std::uint32_t shift_held = octdec::console_modifier::shift;
// The lock keys' state, which the console reports and the mapping ignores.
constexpr std::uint32_t numlock = 0x0020; // NUMLOCK_ON
constexpr std::uint32_t caps = 0x0080;    // CAPSLOCK_ON
constexpr std::uint32_t enhanced = octdec::console_modifier::enhanced_key;
// AltGr, as the console reports it: right Alt together with left Ctrl.
constexpr std::uint32_t altgr = right_alt_held | left_ctrl;
// Virtual keys that the mapping has no case for, with Windows' values.
constexpr std::uint16_t pause = 0x13;
constexpr std::uint16_t space = 0x20;
constexpr std::uint16_t delete_key = 0x2E;
constexpr std::uint16_t applications = 0x5D;
constexpr std::uint16_t f1 = 0x70;
constexpr std::uint16_t f12 = 0x7B;
constexpr std::uint16_t oem_2 = 0xBF;    // `/` on US layouts, a dead key on some others
constexpr std::uint16_t oem_5 = 0xDC;    // `\` on US layouts
constexpr std::uint16_t oem_6 = 0xDD;    // the circumflex dead key on French layouts
constexpr std::uint16_t oem_plus = 0xBB; // `+`, with `*` and AltGr's `~`, on German layouts
constexpr std::uint16_t packet = 0xE7;   // a character typed by other means than a key (an input method, SendInput)
constexpr std::uint16_t unmapped = 0;    // wine's key for a character or sequence it cannot place
constexpr std::uint16_t noname = 0xFC;   // wine's key for a character composed by X's input method
// The OEM codes wine gives X keys it has no code for, by the layout: AltGr
// (the right Alt key) as 0xE4, xdotool's ISO_Level3_Shift key as 0xDF.
constexpr std::uint16_t wine_altgr = 0xE4;
constexpr std::uint16_t wine_level3 = 0xDF;
constexpr std::uint16_t oem_attn = 0xF0; // a Japanese keyboard's input-mode key (Eisu)
constexpr char16_t high_half = 0xD83D;   // U+1F600, a grinning face: D83D DE00
constexpr char16_t low_half = 0xDE00;
constexpr char16_t last_high_half = 0xDBFF; // U+10FFFF, the last code point: DBFF DFFF
constexpr char16_t last_low_half = 0xDFFF;

// The wait must go on after every event of the row.
constexpr int still_waiting = -2;

constexpr console_key_event press(std::uint16_t key, char16_t character = 0, std::uint32_t modifiers = 0)
{
    return {true, key, character, modifiers};
}

constexpr console_key_event release(std::uint16_t key, char16_t character = 0, std::uint32_t modifiers = 0)
{
    return {false, key, character, modifiers};
}

// One row of the table. It needs at least one event, since the checks run once per event and an
// empty row would check nothing.
struct mapping_case {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores; googletest refuses other names.
    const char* name;
    // In the order the console delivers them; the wait must end with the
    // last one (so that whatever comes after is left for the next reader).
    std::vector<console_key_event> events;
    // Compared with the last event's result, unless it is `still_waiting`. That value is negative
    // so it cannot be confused with 0, the code for keys without a Latin-1 character.
    int code;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `mapping_case`. Without it, a failure would show the row as raw bytes.
void PrintTo(const mapping_case& test, std::ostream* out)
{
    *out << test.name;
}

class MapConsoleKey : public testing::TestWithParam<mapping_case> {};

TEST_P(MapConsoleKey, EndsTheWaitWithTheLastEventAndItsCode)
{
    const mapping_case& test = GetParam();
    // Declared outside the loop because the state links a row's events: Alt's release gives 233
    // only after keypad digits, and is skipped if none came before it. Each row starts afresh, so
    // no half-finished sequence reaches the next one.
    octdec::console_key_state state;
    for (std::size_t index = 0; index < test.events.size(); ++index) {
        const octdec::console_key_result result = octdec::map_console_key(state, test.events[index]);
        const bool last = index + 1 == test.events.size();
        // For a dead key pressed, released and followed by a letter, indexes 0 and 1 come here and
        // index 2 goes on to the checks below. In a `still_waiting` row the last event comes here
        // too.
        if (!last || test.code == still_waiting) {
            // The expectation does not stop the test, so later events are still fed and one run
            // shows every event that ended the wait too early.
            EXPECT_FALSE(result.ends_wait) << "ended at event " << index << " with " << result.code;
            continue;
        }
        // Checked apart from the code because 0 is a valid answer: an event that ends the wait
        // with 0 differs from one that leaves it open only in this flag.
        EXPECT_TRUE(result.ends_wait);
        EXPECT_EQ(result.code, test.code);
    }
}

// clang-format off
const auto mapping_cases = std::to_array<mapping_case>({
    mapping_case{"letter", {press('A', u'a')}, 97},
    mapping_case{"shifted_letter", {press(shift, 0, shift_held), press('A', u'A', shift_held)}, 65},
    mapping_case{"letter_under_caps_lock", {press('A', u'A', caps)}, 65},
    mapping_case{"digit", {press('7', u'7')}, 55},
    mapping_case{"space", {press(space, u' ')}, 32},
    mapping_case{"enter", {press(enter, u'\r')}, 13},
    mapping_case{"keypad_enter", {press(enter, u'\r', enhanced)}, 13},
    mapping_case{"shift_enter", {press(shift, 0, shift_held), press(enter, u'\r', shift_held)}, 13},
    mapping_case{"ctrl_enter_as_wine_reports_enter", {press(control, 0, left_ctrl), press(enter, u'\n', left_ctrl)}, 13},
    mapping_case{"escape", {press(escape, 0x1B)}, 27},
    mapping_case{"escape_without_its_character", {press(escape)}, 27},
    mapping_case{"tab", {press(tab, u'\t')}, 9},
    mapping_case{"ctrl_tab", {press(control, 0, left_ctrl), press(tab, 0, left_ctrl)}, 9},
    mapping_case{"shift_tab", {press(shift, 0, shift_held), press(tab, u'\t', shift_held)}, 0},
    mapping_case{"backspace", {press(backspace, 0x08)}, 8},
    mapping_case{"ctrl_backspace", {press(backspace, 0x7F, left_ctrl)}, 8},
    mapping_case{"ctrl_a", {press(control, 0, left_ctrl), press('A', 0x01, left_ctrl)}, 1},
    mapping_case{"ctrl_c", {press(control, 0, left_ctrl), press('C', 0x03, left_ctrl)}, 3},
    mapping_case{"ctrl_z_with_right_ctrl", {press(control, 0, right_ctrl | enhanced), press('Z', 0x1A, right_ctrl)}, 26},
    mapping_case{"ctrl_shift_a", {press('A', 0x01, left_ctrl | shift_held)}, 1},
    mapping_case{"ctrl_letter_by_key_not_by_character", {press('Q', 0, left_ctrl)}, 17},
    mapping_case{"ctrl_left_bracket_is_escape", {press(oem_4, 0x1B, left_ctrl)}, 27},
    mapping_case{"ctrl_backslash", {press(oem_5, 0x1C, left_ctrl)}, 28},
    mapping_case{"ctrl_digit", {press('1', 0, left_ctrl)}, 0},
    mapping_case{"ctrl_space_as_the_console_reports_it", {press(control, 0, left_ctrl), press(space, u' ', left_ctrl)}, 0},
    mapping_case{"ctrl_keypad_plus_typing_its_character", {press(keypad_0 + 11, u'+', left_ctrl)}, 0},
    mapping_case{"ctrl_at_as_wine_reports_ctrl_space", {press(shift, 0, shift_held), press(control, 0, shift_held | left_ctrl), press('2', 0, shift_held | left_ctrl)}, 0},
    mapping_case{"cursor_up", {press(up, 0, enhanced)}, 0},
    mapping_case{"ctrl_cursor_up", {press(control, 0, left_ctrl), press(up, 0, left_ctrl | enhanced)}, 0},
    mapping_case{"home", {press(home, 0, enhanced)}, 0},
    mapping_case{"end", {press(end, 0, enhanced)}, 0},
    mapping_case{"insert", {press(insert, 0, enhanced)}, 0},
    mapping_case{"delete", {press(delete_key, 0, enhanced)}, 0},
    mapping_case{"page_up", {press(page_up, 0, enhanced)}, 0},
    mapping_case{"page_down", {press(page_down, 0, enhanced)}, 0},
    mapping_case{"f1", {press(f1)}, 0},
    mapping_case{"f12", {press(f12)}, 0},
    mapping_case{"pause", {press(pause)}, 0},
    mapping_case{"applications", {press(applications, 0, enhanced)}, 0},
    mapping_case{"unmapped_key_without_character", {press(unmapped)}, 0},
    mapping_case{"keypad_digit_with_num_lock_on", {press(keypad_0 + 1, u'1', numlock)}, 49},
    mapping_case{"keypad_end_with_num_lock_off", {press(end)}, 0},
    mapping_case{"alt_letter", {press(alt, 0, left_alt), press('A', u'a', left_alt)}, 0},
    mapping_case{"alt_digit", {press(alt, 0, left_alt), press('1', u'1', left_alt)}, 0},
    mapping_case{"alt_enter", {press(alt, 0, left_alt), press(enter, u'\r', left_alt)}, 0},
    mapping_case{"alt_escape", {press(alt, 0, left_alt), press(escape, 0x1B, left_alt)}, 0},
    mapping_case{"alt_f1", {press(alt, 0, left_alt), press(f1, 0, left_alt)}, 0},
    mapping_case{"alt_cursor_key", {press(alt, 0, left_alt), press(up, 0, left_alt | enhanced)}, 0},
    mapping_case{"right_alt_without_altgr", {press(alt, 0, right_alt_held | enhanced), press('A', u'a', right_alt_held)}, 0},
    mapping_case{"ctrl_alt_letter_typing_nothing", {press('A', 0, left_ctrl | left_alt)}, 0},
    mapping_case{"altgr_at_sign", {press(control, 0, left_ctrl), press(alt, 0, altgr | enhanced), press('Q', u'@', altgr)}, 64},
    mapping_case{"altgr_brace", {press(control, 0, left_ctrl), press(alt, 0, altgr | enhanced), press('7', u'{', altgr)}, 123},
    mapping_case{"altgr_tilde_on_a_german_layout", {press(control, 0, left_ctrl), press(alt, 0, altgr | enhanced), press(oem_plus, u'~', altgr)}, 126},
    mapping_case{"ctrl_alt_backspace_typing_del", {press(backspace, 0x7F, left_ctrl | left_alt)}, 0},
    mapping_case{"altgr_euro", {press(control, 0, left_ctrl), press(alt, 0, altgr | enhanced), press('E', u'\u20AC', altgr)}, 0},
    mapping_case{"altgr_latin1_character", {press('M', u'\u00B5', altgr)}, 181},
    mapping_case{"ctrl_and_alt_held_as_altgr", {press('Q', u'@', left_ctrl | left_alt)}, 64},
    mapping_case{"altgr_typing_nothing", {press('A', 0, altgr)}, 0},
    mapping_case{"ctrl_alt_letter_typing_a_control_character", {press('J', u'\n', left_ctrl | left_alt)}, 0},
    mapping_case{"altgr_typing_a_control_character", {press('C', 0x03, altgr)}, 0},
    mapping_case{"altgr_as_wine_reports_it", {press(wine_altgr), press('Q', u'@')}, 64},
    mapping_case{"altgr_beyond_latin1_as_wine_reports_it", {press(wine_altgr), press('E', u'\u20AC')}, 0},
    mapping_case{"altgr_alone_as_wine_reports_it", {press(wine_altgr), release(wine_altgr), press('A', u'a')}, 97},
    mapping_case{"level3_shift_alone_as_wine_reports_it", {press(wine_level3), release(wine_level3)}, still_waiting},
    mapping_case{"oem_key_typing_nothing", {press(oem_attn)}, still_waiting},
    mapping_case{"oem_key_typing_a_character_as_wine_reports_it", {press(0xE6, u'\u00E9')}, 233},
    mapping_case{"alt_keypad_composition", {press(alt, 0, left_alt), press(keypad_0, 0, left_alt | numlock), release(keypad_0, 0, left_alt | numlock), press(keypad_0 + 2, 0, left_alt | numlock), press(keypad_0 + 3, 0, left_alt | numlock), press(keypad_0 + 3, 0, left_alt | numlock), release(alt, u'\u00E9', numlock)}, 233},
    mapping_case{"alt_keypad_composition_with_num_lock_off", {press(alt, 0, left_alt), press(insert, 0, left_alt), press(down, 0, left_alt), press(page_down, 0, left_alt), release(alt, u'A')}, 65},
    mapping_case{"alt_keypad_composition_beyond_latin1", {press(alt, 0, left_alt), press(keypad_0 + 9, 0, left_alt | numlock), release(alt, u'\u20AC', numlock)}, 0},
    mapping_case{"alt_keypad_composition_of_nothing", {press(alt, 0, left_alt), press(keypad_0, 0, left_alt | numlock), release(alt), press('B', u'b')}, 98},
    mapping_case{"alt_keypad_digits_until_alt_is_released", {press(alt, 0, left_alt), press(keypad_0 + 6, 0, left_alt | numlock), press(keypad_0 + 5, 0, left_alt | numlock)}, still_waiting},
    mapping_case{"alt_pressed_and_released_alone", {press(alt, 0, left_alt), release(alt), press('C', u'c')}, 99},
    // wine's releases carry the character of the key pressed with them, Alt's too.
    mapping_case{"alt_release_with_a_character_but_no_digits_as_wine_sends_it", {release(alt, u'a'), release('A'), press('B', u'b')}, 98},
    mapping_case{"alt_keypad_digits_pressed_as_a_chord_under_wine", {press(alt, 0, left_alt), press(keypad_0 + 6, u'6', left_alt | numlock), press(keypad_0 + 5, u'5', left_alt | numlock), release(alt, u'5', numlock)}, 53},
    mapping_case{"alt_keypad_digits_count_until_alt_is_released", {press(alt, 0, left_alt), press(keypad_0, 0, left_alt | numlock), release(alt, 0, numlock), press(alt, 0, left_alt), release(alt, u'C'), press('D', u'd')}, 100},
    mapping_case{"dead_key_then_letter", {press(oem_6), release(oem_6), press('E', u'\u00EA')}, 234},
    mapping_case{"shifted_dead_key_then_letter", {press(shift, 0, shift_held), press(oem_6, 0, shift_held), release(oem_6, 0, shift_held), release(shift), press('E', u'\u00EB')}, 235},
    mapping_case{"dead_key_then_space_gives_the_accent", {press(oem_6), release(oem_6), press(space, u'^')}, 94},
    mapping_case{"dead_key_composing_beyond_latin1", {press(oem_2), release(oem_2), press('C', u'\u010D')}, 0},
    mapping_case{"dead_key_alone", {press(oem_6), release(oem_6)}, still_waiting},
    mapping_case{"dead_key_then_letter_as_wine_reports_it", {release(oem_3), press(noname, u'\u00EA')}, 234},
    mapping_case{"dead_key_twice", {press(oem_6), release(oem_6), press(oem_6, u'^')}, 94},
    mapping_case{"latin1_character_as_wine_reports_it", {press(unmapped, u'\u00E9')}, 233},
    mapping_case{"latin1_character_on_its_own_key", {press('2', u'\u00E9')}, 233},
    mapping_case{"first_latin1_character", {press(unmapped, u'\u0080')}, 128},
    mapping_case{"last_latin1_character", {press(unmapped, u'\u00FF')}, 255},
    mapping_case{"first_character_beyond_latin1", {press(unmapped, u'\u0100')}, 0},
    mapping_case{"euro", {press(unmapped, u'\u20AC')}, 0},
    mapping_case{"surrogate_pair_with_releases", {press(unmapped, high_half), release(unmapped, high_half), press(unmapped, low_half)}, 0},
    mapping_case{"surrogate_pair_from_an_input_method", {press(packet, high_half), press(packet, low_half)}, 0},
    mapping_case{"last_code_point_as_a_pair", {press(unmapped, last_high_half), press(unmapped, last_low_half)}, 0},
    mapping_case{"first_half_of_a_pair_alone", {press(unmapped, high_half), release(unmapped, high_half)}, still_waiting},
    mapping_case{"unpaired_first_half_takes_the_next_key_with_it", {press(unmapped, high_half), press('A', u'a')}, 0},
    mapping_case{"unpaired_second_half", {press(unmapped, low_half)}, 0},
    mapping_case{"unpaired_first_half_takes_the_next_keypad_digit_with_it", {press(unmapped, high_half), press(alt, 0, left_alt), press(keypad_0 + 9, 0, left_alt | numlock)}, 0},
    mapping_case{"unpaired_first_half_then_a_stray_alt_release", {press(unmapped, high_half), press(alt, 0, left_alt), release(alt, u'a')}, still_waiting},
    mapping_case{"releases_are_skipped", {release('A', u'a'), release(enter, u'\r'), release(escape), press('B', u'b')}, 98},
    mapping_case{"shift_alone", {press(shift, 0, shift_held), release(shift)}, still_waiting},
    mapping_case{"ctrl_alone", {press(control, 0, left_ctrl), release(control)}, still_waiting},
    mapping_case{"alt_alone", {press(alt, 0, left_alt)}, still_waiting},
    mapping_case{"sided_modifiers_alone", {press(left_shift), press(left_shift + 1), press(left_shift + 2), press(left_shift + 3), press(left_shift + 4), press(right_alt)}, still_waiting},
    mapping_case{"windows_keys_alone", {press(left_windows, 0, enhanced), press(right_windows, 0, enhanced)}, still_waiting},
    mapping_case{"lock_keys_alone", {press(caps_lock, 0, caps), press(num_lock, 0, numlock | enhanced), press(scroll_lock)}, still_waiting},
    mapping_case{"held_shift_repeating", {press(shift, 0, shift_held), press(shift, 0, shift_held), press(shift, 0, shift_held), press('X', u'X', shift_held)}, 88},
    mapping_case{"ctrl_break_is_a_signal_not_a_key", {press(control, 0, left_ctrl), press(cancel, 0, left_ctrl | enhanced)}, still_waiting},
});
// clang-format on

INSTANTIATE_TEST_SUITE_P(Keys, MapConsoleKey, testing::ValuesIn(mapping_cases),
                         [](const testing::TestParamInfo<mapping_case>& row) { return std::string(row.param.name); });

} // namespace
