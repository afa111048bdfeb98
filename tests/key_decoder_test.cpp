#include "key_test_support.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using key_test::decode;
using octdec::key_verdict;

// Passed as `more_may_follow`. A row that expects a key under this flag demands that the key is
// settled by its own bytes, with no delay for the user: "\r" gives 13 at once, while "\x1b" has to
// wait.
constexpr bool waiting = true; // more bytes may still arrive
// With this flag the decoder has to settle for what it has: no row expects read_more here. A
// sequence cut off half way is then a key of its own, as "\x1b[1;5" is code 0 with all 5 bytes
// used.
constexpr bool quiet = false;  // the terminal went quiet after these bytes

// One call of decode() and what it must return. The helper functions below fill the fields by
// position, so a field added or moved here has to be matched in each of them. Two flags give three
// outcomes: not decided means read_more, decided means a key, and decided with `skip` means a
// report.
struct decoder_case {
    // Becomes part of the test's name through the generator at the suite's instantiation.
    // GoogleTest requires such names to be unique and made of letters, digits and underscores, and
    // aborts the run otherwise, so a copied row needs a new name.
    const char* name;
    // A view with its own length, so that a zero byte can be tested: "\0"sv holds one byte, while
    // the plain literal would convert to an empty view. A hex escape takes in all the hex digits
    // after it, which is why rows write "\x1b" "a" in two pieces: "\x1ba" would be a single
    // escape, too large for a char.
    std::string_view bytes;
    // Part of the input, not of the expectation: the same bytes can have two right answers. "\x1b"
    // with more to come is undecided, since it may open a sequence, and without more it is the Esc
    // key, code 27.
    bool more_may_follow;
    bool decided;
    // From 0 to 255 in these rows. 0 covers keys with no character to give (arrows, function keys,
    // Alt combinations) and characters beyond 255, but also Ctrl+Space, so it does not identify a
    // key by itself. For a modified key the code is what the key types: in "\x1b[27;5;97~" the 5
    // is one more than the modifier bits, 4 being Ctrl, and 97 is `a`, so the code is 97 & 31 = 1,
    // the same as Ctrl+A sent as a plain byte.
    int code;
    // Counted from the front, and it may be less than the length of `bytes`. "\x1b[Ax" uses 3 and
    // leaves the x as the next key; "\x1b\x1b[I" uses 1, because the first Esc was pressed by
    // itself and the focus report after it is still to be dealt with.
    std::size_t used;
    // Has an effect only when `decided` is true. It comes last with a default so that key() and
    // more() can leave it out.
    bool skip = false;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// decoder_case. Without it a failure would show the struct as a dump of raw memory, mostly
// pointers and lengths; with it the message names the row.
void PrintTo(const decoder_case& test, std::ostream* out)
{
    *out << test.name;
}

// Empty because the rows carry all the state: TestWithParam supplies GetParam(), and no row
// depends on one that ran before it.
class DecodeKey : public testing::TestWithParam<decoder_case> {};

// Runs once for each row of decoder_cases. A row is judged by a single decode() call on all its
// bytes; that the same answer comes when they arrive one by one is left to the prefix test at the
// end and to the read_key() tests.
TEST_P(DecodeKey, GivesTheKeyCodeAndItsLength)
{
    const decoder_case& test = GetParam();
    // There is no clock and no source at this level: the flag alone says whether the gap has
    // passed. Timing is therefore tested separately, with timed_case.
    const octdec::key_decision decision = decode(test.bytes, test.more_may_follow);
    // `decided` is looked at first, so an undecided row expects read_more whatever `skip` says. A
    // row from skipped() has both flags set and ends at report; one from key() has `skip` false
    // and ends at key.
    const key_verdict expected = !test.decided ? key_verdict::read_more
                                 : test.skip   ? key_verdict::report
                                               : key_verdict::key;
    // EXPECT rather than ASSERT, so that a wrong verdict does not hide the code and length below,
    // which usually show what the decoder took the bytes for.
    EXPECT_EQ(decision.verdict, expected);
    // An undecided row has zeros in `code` and `used` as mere filler, so comparing them would
    // demand something of the decoder that no row means to state.
    if (test.decided) {
        // Holds for reports too: both helpers for skipped rows set the code to 0, so a report has
        // to come back with 0 and not with a number picked up from its parameters.
        EXPECT_EQ(decision.code, test.code);
        // The length matters as much as the code. Too small a value would leave the tail of a
        // sequence to be taken as typing, and too large a value would swallow the next key.
        EXPECT_EQ(decision.used, test.used);
    }
}

// A row whose bytes are a beginning and nothing more. For instance "\x1b[M" opens a mouse report
// that needs three further bytes: with " !" after it, two have come and it still waits, and with "
// !!" it is complete and appears under skipped(). The flag is fixed to `waiting`, because an
// unfinished sequence after the gap is taken as a key, not waited for.
constexpr decoder_case more(const char* name, std::string_view bytes)
{
    return {name, bytes, waiting, false, 0, 0};
}

// The flag defaults to `waiting`, the stricter case: the key must be recognised although more
// bytes could come. Pass `quiet` where the bytes could also begin something longer, as "\x1bO"
// (Alt+Shift+O, or the start of SS3) and "\xe9" (a Latin-1 letter, or the lead byte of a UTF-8
// character) do. A row with `quiet` would still pass if the decoder decided at once, so add a
// more() row beside it to pin down the waiting.
constexpr decoder_case key(const char* name, std::string_view bytes, int code, std::size_t used,
                           bool more_may_follow = waiting)
{
    // `used` is given by hand and not taken from the size, since a key may end before its row
    // does. "\x1b[M!!" after the gap is a key of 3 bytes, for instance, and the two exclamation
    // marks are left over as typing.
    return {name, bytes, more_may_follow, true, code, used};
}

// A whole report that is not a key press: the wait skips it.
constexpr decoder_case skipped(const char* name, std::string_view bytes)
{
    // The length is the size of the row, so the row must hold the report and nothing after it.
    // "\x1b[I" has to use 3: with 2, the `I` would be left over and read as a typed letter.
    return {name, bytes, waiting, true, 0, bytes.size(), true};
}

// A report that is not a key press, with bytes after it that it leaves.
constexpr decoder_case skipped_before(const char* name, std::string_view bytes, std::size_t used)
{
    // `used` is where the report stops and the rest begins. "\x1b[200~pasted" uses the 6 bytes of
    // the marker and leaves the pasted text to be read as keys; "\x1b]11;rgb\x1b[A" uses 8,
    // because the second Esc starts a sequence other than the reply's terminator, and the cursor
    // key after it must survive.
    return {name, bytes, waiting, true, 0, used, true};
}

// Rows with the bytes as a terminal sent them are named after the terminal
// and the keys pressed.
// clang-format off
constexpr auto decoder_cases = std::to_array<decoder_case>({
    key("enter",                          "\r",                     13, 1),
    key("ctrl_j",                         "\n",                     10, 1),
    key("tab",                            "\t",                      9, 1),
    key("lower_a",                        "a",                      97, 1),
    key("upper_a",                        "A",                      65, 1),
    key("ctrl_c",                         "\x03",                    3, 1),
    key("ctrl_space",                     "\0"sv,                    0, 1),
    key("backspace_as_del",               "\x7f",                    8, 1),
    key("ctrl_h",                         "\b",                      8, 1),
    key("only_the_first_key",             "ab",                     97, 1),
    // Esc is Esc only once nothing else follows it soon.
    more("escape_waits",                  "\x1b"),
    key("lone_escape",                    "\x1b",                   27, 1, quiet),
    key("alt_a",                          "\x1b" "a",                0, 2),
    key("alt_enter",                      "\x1b\r",                  0, 2),
    key("alt_backspace",                  "\x1b\x7f",                0, 2),
    more("alt_escape_waits",              "\x1b\x1b"),
    key("alt_escape",                     "\x1b\x1b",                0, 2, quiet),
    key("escape_twice_then_key",          "\x1b\x1b" "a",            0, 2),
    key("alt_utf8",                       "\x1b\xc3\xa9",            0, 3),
    // Control sequences, with and without parameters and modifiers.
    more("csi_waits",                     "\x1b["),
    more("csi_parameters_wait",           "\x1b[1;5"),
    key("cursor_up",                      "\x1b[A",                  0, 3),
    key("ctrl_up",                        "\x1b[1;5A",               0, 6),
    key("f5",                             "\x1b[15~",                0, 5),
    key("ctrl_f5",                        "\x1b[15;5~",              0, 7),
    key("home_vt",                        "\x1b[1~",                 0, 4),
    key("delete",                         "\x1b[3~",                 0, 4),
    key("shift_tab",                      "\x1b[Z",                  0, 3),
    key("intermediate_byte",              "\x1b[1 q",                0, 5),
    key("alt_up_rxvt",                    "\x1b\x1b[A",              0, 4),
    key("alt_left_bracket",               "\x1b[",                   0, 2, quiet),
    key("cut_off_sequence",               "\x1b[1;5",                0, 5, quiet),
    key("sequence_then_next_key",         "\x1b[Ax",                 0, 3),
    key("control_byte_ends_sequence",     "\x1b[1\x03",              0, 3),
    key("parameter_after_intermediate",   "\x1b[ 1",                 0, 3),
    // SS3, the Linux console's function keys and the 8-bit introducers.
    more("ss3_waits",                     "\x1bO"),
    key("f1_ss3",                         "\x1bOP",                  0, 3),
    key("keypad_enter",                   "\x1bOM",                  0, 3),
    key("ss3_with_modifier",              "\x1bO5P",                 0, 4),
    key("alt_shift_o",                    "\x1bO",                   0, 2, quiet),
    more("linux_f1_waits",                "\x1b[["),
    key("linux_f1",                       "\x1b[[A",                 0, 4),
    key("linux_f5",                       "\x1b[[E",                 0, 4),
    key("linux_keypad_5",                 "\x1b[G",                  0, 3),
    key("linux_pause",                    "\x1b[P",                  0, 3),
    // The console's meta mode: Alt sets the eighth bit of the key's byte.
    key("linux_meta_a",                   "\xe1",                  225, 1, quiet),
    key("linux_meta_backspace",           "\xff",                  255, 1),
    key("linux_meta_enter",               "\x8d",                  141, 1),
    key("linux_meta_escape_then_b",       "\x9b" "b",                0, 2),
    key("eight_bit_csi",                  "\x9b" "A",                0, 2),
    key("eight_bit_ss3",                  "\x8fP",                   0, 2),
    // UTF-8: the code point up to 255, 0 beyond; broken ones as 8-bit bytes.
    more("utf8_waits",                    "\xc3"),
    key("e_acute",                        "\xc3\xa9",              233, 2),
    key("nbsp",                           "\xc2\xa0",              160, 2),
    key("y_diaeresis",                    "\xc3\xbf",              255, 2),
    key("euro",                           "\xe2\x82\xac",            0, 3),
    key("emoji",                          "\xf0\x9f\x98\x80",        0, 4),
    more("emoji_waits",                   "\xf0\x9f\x98"),
    key("latin1_e_acute",                 "\xe9",                  233, 1, quiet),
    key("latin1_lone_continuation",       "\xa9",                  169, 1),
    key("latin1_not_a_lead",              "\xff",                  255, 1),
    key("overlong_lead",                  "\xc0\x80",              192, 1),
    key("lead_then_ascii",                "\xc3" "a",              195, 1),
    key("surrogate_rejected",             "\xed\xa0\x80",          237, 1),
    key("cut_off_character",              "\xe2\x82",              226, 2, quiet),
    // xterm, its default eightBitInput: Alt sets the eighth bit of the character.
    key("xterm_alt_a",                    "\xc3\xa1",              225, 2),
    key("xterm_ctrl_alt_a",               "\xc2\x81",              129, 2),
    key("xterm_alt_escape",               "\xc2\x9b",              155, 2),
    key("xterm_shift_f1",                 "\x1b[1;2P",               0, 6),
    key("xterm_ctrl_alt_shift_up",        "\x1b[1;8A",               0, 6),
    key("xterm_ctrl_8",                   "\x7f",                    8, 1),
    // rxvt-unicode: `$` (Shift), `^` (Ctrl) and `@` (Ctrl+Shift) end a sequence at once.
    key("urxvt_shift_delete",             "\x1b[3$",                 0, 4),
    key("urxvt_shift_delete_then_a",      "\x1b[3$" "a",             0, 4),
    key("urxvt_shift_delete_then_up",     "\x1b[3$\x1b[A",           0, 4),
    key("urxvt_shift_home",               "\x1b[7$",                 0, 4),
    key("urxvt_shift_end",                "\x1b[8$",                 0, 4),
    key("urxvt_shift_insert_keypad",      "\x1b[2$",                 0, 4),
    key("urxvt_shift_f11",                "\x1b[23$",                0, 5),
    key("urxvt_alt_shift_delete",         "\x1b\x1b[3$",             0, 5),
    key("urxvt_alt_shift_f12",            "\x1b\x1b[24$",            0, 6),
    key("urxvt_ctrl_home",                "\x1b[7^",                 0, 4),
    key("urxvt_ctrl_f1",                  "\x1b[11^",                0, 5),
    key("urxvt_ctrl_shift_home",          "\x1b[7@",                 0, 4),
    key("urxvt_ctrl_shift_f1",            "\x1b[23^",                0, 5),
    key("urxvt_alt_ctrl_shift_delete",    "\x1b\x1b[3@",             0, 5),
    key("urxvt_shift_up",                 "\x1b[a",                  0, 3),
    key("urxvt_ctrl_up",                  "\x1bOa",                  0, 3),
    key("urxvt_ctrl_alt_up",              "\x1b\x1bOa",              0, 4),
    key("urxvt_shift_keypad_end",         "\x1bOq",                  0, 3),
    key("urxvt_shift_f1",                 "\x1b[23~",                0, 5),
    more("dollar_without_parameters_waits", "\x1b[$"),
    more("dollar_after_intermediate_waits", "\x1b[1 $"),
    // st: its own forms of the editing keys with modifiers.
    key("st_shift_home",                  "\x1b[2J",                 0, 4),
    key("st_insert",                      "\x1b[4h",                 0, 4),
    key("st_shift_delete",                "\x1b[2K",                 0, 4),
    // tmux and screen: keypad keys with modifiers as SS3 with a parameter.
    key("tmux_shift_keypad_enter",        "\x1bO2M",                 0, 4),
    key("tmux_keypad_enter",              "\n",                     10, 1),
    key("screen_alt_escape",              "\x1b\xc2\x9b",            0, 3),
    // xterm, modifyOtherKeys 2: `CSI 27 ; M ; code ~` gives what the key types.
    key("mok_ctrl_a",                     "\x1b[27;5;97~",           1, 10),
    key("mok_ctrl_shift_a",               "\x1b[27;6;65~",           1, 10),
    key("mok_shift_a",                    "\x1b[27;2;65~",          65, 10),
    key("mok_alt_a",                      "\x1b[27;3;97~",           0, 10),
    key("mok_alt_shift_a",                "\x1b[27;4;65~",           0, 10),
    key("mok_ctrl_alt_a",                 "\x1b[27;7;97~",           0, 10),
    key("mok_ctrl_alt_shift_a",           "\x1b[27;8;65~",           0, 10),
    key("mok_meta_a",                     "\x1b[27;9;97~",           0, 10),
    key("mok_shift_enter",                "\x1b[27;2;13~",          13, 10),
    key("mok_ctrl_enter",                 "\x1b[27;5;13~",          13, 10),
    key("mok_alt_enter",                  "\x1b[27;3;13~",           0, 10),
    key("mok_ctrl_tab",                   "\x1b[27;5;9~",            9, 9),
    key("mok_ctrl_shift_tab",             "\x1b[27;6;9~",            9, 9),
    key("mok_shift_backspace",            "\x1b[27;2;127~",          8, 11),
    key("mok_ctrl_shift_backspace",       "\x1b[27;6;8~",            8, 9),
    key("mok_shift_escape",               "\x1b[27;2;27~",          27, 10),
    key("mok_ctrl_escape",                "\x1b[27;5;27~",          27, 10),
    key("mok_ctrl_space",                 "\x1b[27;5;32~",           0, 10),
    key("mok_shift_space",                "\x1b[27;2;32~",          32, 10),
    key("mok_ctrl_at",                    "\x1b[27;6;64~",           0, 10),
    key("mok_ctrl_left_bracket",          "\x1b[27;5;91~",          27, 10),
    key("mok_ctrl_backslash",             "\x1b[27;5;92~",          28, 10),
    key("mok_ctrl_right_bracket",         "\x1b[27;5;93~",          29, 10),
    key("mok_ctrl_caret",                 "\x1b[27;6;94~",          30, 10),
    key("mok_ctrl_underscore",            "\x1b[27;6;95~",          31, 10),
    key("mok_ctrl_left_brace",            "\x1b[27;6;123~",         27, 11),
    key("mok_ctrl_tilde",                 "\x1b[27;6;126~",         30, 11),
    key("mok_ctrl_grave",                 "\x1b[27;5;96~",           0, 10),
    key("mok_ctrl_1",                     "\x1b[27;5;49~",          49, 10),
    key("mok_ctrl_2",                     "\x1b[27;5;50~",           0, 10),
    key("mok_ctrl_3",                     "\x1b[27;5;51~",          27, 10),
    key("mok_ctrl_7",                     "\x1b[27;5;55~",          31, 10),
    key("mok_ctrl_8",                     "\x1b[27;5;56~",           8, 10),
    key("mok_ctrl_9",                     "\x1b[27;5;57~",          57, 10),
    key("mok_ctrl_slash",                 "\x1b[27;5;47~",          31, 10),
    key("mok_ctrl_question_mark",         "\x1b[27;6;63~",           8, 10),
    key("mok_ctrl_minus",                 "\x1b[27;5;45~",          45, 10),
    key("mok_ctrl_shift_1",               "\x1b[27;6;33~",          33, 10),
    key("mok_shift_2",                    "\x1b[27;2;64~",          64, 10),
    key("mok_shift_grave",                "\x1b[27;2;126~",        126, 11),
    more("mok_waits",                     "\x1b[27;5;97"),
    key("mok_e_acute",                    "\x1b[27;2;201~",        201, 11),
    key("mok_beyond_latin1",              "\x1b[27;2;1060~",         0, 12),
    key("mok_too_few_fields",             "\x1b[27;5~",              0, 7),
    key("mok_too_many_fields",            "\x1b[27;5;97;1~",         0, 12),
    key("mok_sub_parameters",             "\x1b[27:1;5;97~",         0, 12),
    // xterm, formatOtherKeys 1: the CSI u form.
    key("csiu_ctrl_a",                    "\x1b[97;5u",              1, 7),
    key("csiu_ctrl_shift_a",              "\x1b[65;6u",              1, 7),
    // Ctrl with Shift acts on kitty's shifted key where it is reported.
    key("csiu_ctrl_shift_semicolon_shifted", "\x1b[59:58;6u",         58, 10),
    key("csiu_ctrl_shift_slash_shifted",  "\x1b[47:63;6u",           8, 10),
    key("csiu_ctrl_shift_a_shifted",      "\x1b[97:65;6u",           1, 10),
    key("csiu_ctrl_shift_semicolon",      "\x1b[59;6u",             59, 7),
    key("csiu_shift_a",                   "\x1b[65;2u",             65, 7),
    key("csiu_alt_a",                     "\x1b[97;3u",              0, 7),
    key("csiu_shift_enter",               "\x1b[13;2u",             13, 7),
    key("csiu_ctrl_escape",               "\x1b[27;5u",             27, 7),
    key("csiu_ctrl_tab",                  "\x1b[9;5u",               9, 6),
    key("csiu_shift_backspace",           "\x1b[127;2u",             8, 8),
    key("csiu_ctrl_shift_backspace",      "\x1b[8;6u",               8, 6),
    key("csiu_ctrl_space",                "\x1b[32;5u",              0, 7),
    key("csiu_ctrl_caret",                "\x1b[94;6u",             30, 7),
    key("csiu_ctrl_2",                    "\x1b[50;5u",              0, 7),
    key("csiu_then_next_key",             "\x1b[97;5u" "b",          1, 7),
    more("csiu_waits",                    "\x1b[97;5"),
    // CSI u as kitty, foot and others send it: sub-parameters and events.
    key("kitty_plain_a",                  "\x1b[97u",               97, 5),
    key("kitty_shift_a_lower_code",       "\x1b[97;2u",             65, 7),
    key("kitty_shift_1_shifted_key",      "\x1b[49:33;2u",          33, 10),
    key("kitty_shifted_and_base",         "\x1b[1092:1060:97;2u",    0, 17),
    key("kitty_ctrl_by_base_layout_key",  "\x1b[1092::97;5u",        1, 13),
    key("kitty_press_event",              "\x1b[97;5:1u",            1, 9),
    key("kitty_repeat_event",             "\x1b[97;5:2u",            1, 9),
    skipped("kitty_release_event",        "\x1b[97;5:3u"),
    skipped("kitty_enter_release",        "\x1b[13;1:3u"),
    skipped("kitty_left_shift_alone",     "\x1b[57441;2u"),
    skipped("kitty_right_ctrl_alone",     "\x1b[57448;5u"),
    skipped("kitty_caps_lock_alone",      "\x1b[57358u"),
    skipped("kitty_num_lock_alone",       "\x1b[57360;129u"),
    skipped("kitty_f13_release",          "\x1b[57376;1:3u"),
    key("kitty_keypad_0",                 "\x1b[57399u",            48, 8),
    key("kitty_keypad_0_text",            "\x1b[57399;129;48u",     48, 15),
    key("kitty_keypad_decimal",           "\x1b[57409;129u",        46, 12),
    key("kitty_keypad_separator",         "\x1b[57416u",            44, 8),
    key("kitty_keypad_enter",             "\x1b[57414u",            13, 8),
    key("kitty_ctrl_keypad_enter",        "\x1b[57414;5u",          13, 10),
    key("kitty_ctrl_keypad_1",            "\x1b[57400;5u",          49, 10),
    key("kitty_alt_keypad_1",             "\x1b[57400;3u",           0, 10),
    key("kitty_keypad_insert",            "\x1b[57425u",             0, 8),
    key("kitty_keypad_begin",             "\x1b[57427u",             0, 8),
    key("kitty_f13",                      "\x1b[57376u",             0, 8),
    key("kitty_caps_lock_a",              "\x1b[97;65u",            65, 8),
    key("kitty_caps_lock_shift_a",        "\x1b[97:65;66u",         97, 11),
    key("kitty_num_lock_a",               "\x1b[97;129u",           97, 9),
    key("kitty_super_a",                  "\x1b[97;9u",              0, 7),
    key("kitty_hyper_a",                  "\x1b[97;17u",             0, 8),
    key("kitty_meta_a",                   "\x1b[97;33u",             0, 8),
    key("kitty_text_e_acute",             "\x1b[101;1;233u",       233, 12),
    key("kitty_text_of_several",          "\x1b[101;1;233:101:769:98u", 233, 23),
    key("kitty_text_beyond_latin1",       "\x1b[101;1;8364u",        0, 13),
    key("kitty_code_beyond_latin1",       "\x1b[1092u",              0, 7),
    key("kitty_e_acute",                  "\x1b[233u",             233, 6),
    key("kitty_empty_modifiers",          "\x1b[97;u",              97, 6),
    key("kitty_zero_modifiers",           "\x1b[97;0u",             97, 7),
    key("kitty_huge_code",                "\x1b[99999999999999u",    0, 17),
    key("kitty_too_many_fields",          "\x1b[97;5;97;1u",         0, 12),
    key("kitty_too_many_parts",           "\x1b[97:65:97:1u",        0, 13),
    key("kitty_no_parameters",            "\x1b[u",                  0, 3),
    key("alt_before_csiu",                "\x1b\x1b[97;5u",          0, 8),
    key("alt_before_mok",                 "\x1b\x1b[27;5;97~",       0, 11),
    key("eight_bit_csiu",                 "\x9b" "97;5u",            1, 6),
    // Focus reports: skipped. `CSI I` with a parameter, and SS3 `I`, are keys.
    skipped("focus_in",                   "\x1b[I"),
    skipped("focus_out",                  "\x1b[O"),
    key("csi_i_with_a_parameter",         "\x1b[2I",                 0, 4),
    key("ss3_i",                          "\x1bOI",                  0, 3),
    // X10 mouse reports: `CSI M` and three bytes of 32..255, taken raw.
    more("x10_waits_for_its_bytes",       "\x1b[M"),
    more("x10_waits_for_the_row",         "\x1b[M !"),
    skipped("x10_press",                  "\x1b[M !!"),
    skipped("x10_release",                "\x1b[M#!!"),
    skipped("x10_wheel_up",               "\x1b[M`+*"),
    skipped("x10_far_corner",             "\x1b[M \xff\xff"),
    skipped("x10_bytes_like_utf8",        "\x1b[M \xc3\xa9"),
    skipped("x10_extra_button",           "\x1b[M\x80!!"),
    // Without the three bytes, `CSI M` is a key (st's Ctrl+Delete; F1 of old consoles).
    key("st_ctrl_delete",                 "\x1b[M",                  0, 3, quiet),
    key("x10_one_byte_then_quiet",        "\x1b[M!",                 0, 3, quiet),
    key("x10_two_bytes_then_quiet",       "\x1b[M!!",                0, 3, quiet),
    key("csi_m_then_enter",               "\x1b[M\r",                0, 3),
    key("csi_m_then_space_then_enter",    "\x1b[M \r",               0, 3),
    key("csi_m_with_a_parameter",         "\x1b[1M",                 0, 4),
    // SGR and rxvt-unicode (1015) mouse reports.
    more("sgr_mouse_waits",               "\x1b[<0;12;34"),
    skipped("sgr_mouse_press",            "\x1b[<0;12;34M"),
    skipped("sgr_mouse_release",          "\x1b[<0;12;34m"),
    skipped("sgr_ctrl_wheel_down",        "\x1b[<81;200;50M"),
    skipped("urxvt_mouse_press",          "\x1b[32;12;34M"),
    skipped("urxvt_mouse_release",        "\x1b[35;12;34M"),
    key("four_numbers_and_m",             "\x1b[32;12;34;1M",        0, 13),
    // kitty's event types in every form: a release (3) is skipped, a repeat (2) is a press.
    skipped("kitty_up_release",           "\x1b[1;1:3A"),
    skipped("kitty_down_release",         "\x1b[1;1:3B"),
    skipped("kitty_right_release",        "\x1b[1;1:3C"),
    skipped("kitty_left_release",         "\x1b[1;1:3D"),
    skipped("kitty_keypad_begin_release", "\x1b[1;1:3E"),
    skipped("kitty_end_release",          "\x1b[1;1:3F"),
    skipped("kitty_home_release",         "\x1b[1;1:3H"),
    skipped("kitty_f1_release",           "\x1b[1;1:3P"),
    skipped("kitty_f2_release",           "\x1b[1;1:3Q"),
    skipped("kitty_f3_release",           "\x1b[1;1:3R"),
    skipped("kitty_f4_release",           "\x1b[1;1:3S"),
    skipped("kitty_ctrl_shift_up_release", "\x1b[1;6:3A"),
    skipped("kitty_delete_release",       "\x1b[3;1:3~"),
    skipped("kitty_page_up_release",      "\x1b[5;1:3~"),
    skipped("kitty_ctrl_f5_release",      "\x1b[15;5:3~"),
    key("kitty_up_repeat",                "\x1b[1;1:2A",             0, 8),
    key("kitty_up_press_event",           "\x1b[1;1:1A",             0, 8),
    key("kitty_page_up_repeat",           "\x1b[5;1:2~",             0, 8),
    // kitty sends F3 as `CSI 13 ~`: `CSI 1 ; 1 R` is the cursor at the top left.
    skipped("cursor_at_the_top_left",     "\x1b[1;1R"),
    // Replies to queries begin with a private marker, which no key sends.
    more("decrpm_waits_past_its_dollar",  "\x1b[?1;2$"),
    skipped("decrpm_reply",               "\x1b[?1;2$y"),
    skipped("primary_da_reply",           "\x1b[?62;22c"),
    skipped("primary_da_reply_long",      "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"),
    skipped("secondary_da_reply",         "\x1b[>41;354;0c"),
    skipped("kitty_flags_reply",          "\x1b[?1u"),
    skipped("kitty_private_marker",       "\x1b[>1u"),
    skipped("mok_private_marker",         "\x1b[?27;5;97~"),
    skipped("color_scheme_report",        "\x1b[?997;1n"),
    skipped("equals_marker",              "\x1b[=1c"),
    skipped("marker_alone",               "\x1b[?u"),
    key("cut_off_reply",                  "\x1b[?1;2$",              0, 7, quiet),
    key("reply_broken_by_a_control_byte", "\x1b[?1\x03",             0, 4),
    // The cursor position report at row 1, columns 2 to 16, is xterm's F3
    // with modifiers too: a key. Elsewhere it is a report.
    key("xterm_shift_f3",                 "\x1b[1;2R",               0, 6),
    key("xterm_ctrl_alt_shift_meta_f3",   "\x1b[1;16R",              0, 7),
    skipped("cursor_position_report",     "\x1b[24;80R"),
    skipped("cursor_position_row_1_column_17", "\x1b[1;17R"),
    skipped("cursor_position_row_2_column_2", "\x1b[2;2R"),
    // Bracketed paste: its markers are skipped; the paste is typing.
    more("paste_start_waits",             "\x1b[200"),
    skipped("paste_start",                "\x1b[200~"),
    skipped("paste_end_alone",            "\x1b[201~"),
    skipped_before("paste_start_then_text", "\x1b[200~pasted",       6),
    key("f9",                             "\x1b[20~",                0, 5),
    key("number_202_tilde",               "\x1b[202~",               0, 6),
    key("paste_marker_with_modifiers",    "\x1b[200;2~",             0, 8),
    // String replies begin like Alt+P, Alt+], Alt+_, Alt+^ and Alt+X: those
    // keys are taken after the gap, or at once where a byte cannot go on to
    // a reply's shape.
    more("alt_shift_p_waits",             "\x1bP"),
    key("alt_shift_p",                    "\x1bP",                   0, 2, quiet),
    key("alt_right_bracket",              "\x1b]",                   0, 2, quiet),
    key("alt_underscore",                 "\x1b_",                   0, 2, quiet),
    key("alt_caret",                      "\x1b^",                   0, 2, quiet),
    key("alt_shift_x",                    "\x1bX",                   0, 2, quiet),
    key("alt_right_bracket_then_a",       "\x1b]a",                  0, 2),
    key("alt_right_bracket_then_semicolon", "\x1b];",                0, 2),
    key("osc_number_too_long",            "\x1b]123456;",            0, 2),
    key("alt_shift_p_then_a",             "\x1bPa",                  0, 2),
    key("alt_shift_p_then_1_after_the_gap", "\x1bP1",                0, 2, quiet),
    key("alt_shift_p_then_1_dollar_s",    "\x1bP1$s",                0, 2),
    key("alt_underscore_then_a",          "\x1b_a",                  0, 2),
    key("alt_underscore_then_g_after_the_gap", "\x1b_G",             0, 2, quiet),
    more("alt_shift_x_then_letters_wait", "\x1bXab"),
    key("alt_shift_x_then_letters_after_the_gap", "\x1bXab",         0, 2, quiet),
    key("alt_shift_x_then_a_sequence",    "\x1bXa\x1b[A",            0, 2),
    key("alt_escape_then_bracket",        "\x1b\x1b]a",              0, 2),
    // String replies: OSC, DCS, APC, PM and SOS, to their ST or (OSC) BEL.
    more("osc_number_waits",              "\x1b]11"),
    more("osc_waits_for_its_end",         "\x1b]11;rgb:0000/00"),
    skipped("osc_background_colour",      "\x1b]11;rgb:0000/0000/0000\x1b\\"),
    skipped("osc_background_colour_bell", "\x1b]11;rgb:0000/0000/0000\x07"),
    skipped("osc_clipboard",              "\x1b]52;c;aGVsbG8=\x07"),
    skipped("osc_empty_body",             "\x1b]1337;\x1b\\"),
    skipped("osc_five_digit_number",      "\x1b]30001;\x1b\\"),
    more("dcs_head_waits",                "\x1bP1$"),
    skipped("decrqss_reply",              "\x1bP1$r0m\x1b\\"),
    skipped("decrqss_invalid",            "\x1bP0$r\x1b\\"),
    skipped("xtversion_reply",            "\x1bP>|XTerm(390)\x1b\\"),
    skipped("xtgettcap_reply",            "\x1bP1+r544e=787465726d\x1b\\"),
    skipped("xtgettcap_unknown",          "\x1bP0+r\x1b\\"),
    skipped("da3_reply",                  "\x1bP!|00000000\x1b\\"),
    skipped("cursor_information_reply",   "\x1bP1$u1;1;1;@;@;@;0;2;@;BBBB\x1b\\"),
    skipped("kitty_graphics_reply",       "\x1b_Gi=31;OK\x1b\\"),
    skipped("privacy_message",            "\x1b^note\x1b\\"),
    skipped("start_of_string",            "\x1bXnote\x1b\\"),
    skipped("eight_bit_osc",              "\x9d" "11;rgb:0/0/0\x9c"),
    skipped("eight_bit_osc_seven_bit_end", "\x9d" "11;rgb:0/0/0\x1b\\"),
    skipped("eight_bit_dcs",              "\x90>|xterm\x9c"),
    skipped("eight_bit_apc",              "\x9f" "Gi=1;OK\x9c"),
    skipped("eight_bit_pm",               "\x9enote\x9c"),
    skipped("eight_bit_sos",              "\x98note\x9c"),
    more("seven_bit_string_goes_on_past_9c", "\x1b]2;\xc5\x9c"),
    // BEL ends OSC alone: in the other strings it is a byte of the body.
    more("dcs_goes_on_past_a_bell",       "\x1bP>|ab\x07"),
    more("apc_goes_on_past_a_bell",       "\x1b_Gi=1;\x07"),
    more("eight_bit_dcs_goes_on_past_a_bell", "\x90" "1$r\x07"),
    key("osc_cut_off_by_the_gap",         "\x1b]11;rgb",             0, 8, quiet),
    skipped_before("osc_ended_by_a_sequence", "\x1b]11;rgb\x1b[A",    8),
    key("escape_then_osc_reply",          "\x1b\x1b]11;rgb:0/0/0\x07", 27, 1),
    key("eight_bit_osc_alone",            "\x9d",                 157, 1, quiet),
    key("eight_bit_osc_then_a",           "\x9d" "a",             157, 1),
    key("eight_bit_dcs_alone",            "\x90",                 144, 1, quiet),
    key("eight_bit_sos_then_a_after_the_gap", "\x98" "a",         152, 1, quiet),
    // Replies without a private marker.
    skipped("device_status",              "\x1b[0n"),
    skipped("window_size",                "\x1b[8;24;80t"),
    skipped("in_band_resize",             "\x1b[48;50;100;0;0t"),
    more("ansi_mode_state_waits_past_its_dollar", "\x1b[4;1$"),
    skipped("ansi_mode_state",            "\x1b[4;1$y"),
    key("three_numbers_dollar_y",         "\x1b[4;1;2$y",             0, 9),
    skipped("da_reply_with_a_comma",      "\x1b[?62,52;c"),
    skipped("reply_with_intermediates_first", "\x1b[? 1;2c"),
    // No key sends a report after Esc: that Esc is the Esc key, pressed just before.
    key("escape_then_focus_in",           "\x1b\x1b[I",             27, 1),
    more("escape_then_x10_waits",         "\x1b\x1b[M !"),
    key("escape_then_x10_press",          "\x1b\x1b[M !!",          27, 1),
    key("escape_then_sgr_mouse",          "\x1b\x1b[<0;1;1M",       27, 1),
    key("escape_then_urxvt_mouse",        "\x1b\x1b[32;1;1M",       27, 1),
    key("escape_then_its_release",        "\x1b\x1b[27;1:3u",       27, 1),
    key("alt_before_release",             "\x1b\x1b[97;5:3u",       27, 1),
    key("escape_then_up_release",         "\x1b\x1b[1;1:3A",        27, 1),
    key("escape_then_shift_alone",        "\x1b\x1b[57441;2u",      27, 1),
    key("escape_then_reply",              "\x1b\x1b[?1u",           27, 1),
    key("escape_then_paste",              "\x1b\x1b[200~",          27, 1),
    key("alt_csi_m_after_the_gap",        "\x1b\x1b[M",              0, 4, quiet),
    key("alt_up_repeat",                  "\x1b\x1b[1;1:2A",         0, 9),
    key("alt_escape_then_focus_in",       "\x1b\x1b\x1b[I",          0, 2),
    // The 8-bit CSI introduces the same reports.
    skipped("eight_bit_focus_in",         "\x9bI"),
    skipped("eight_bit_x10_press",        "\x9bM !!"),
    key("eight_bit_csi_m_after_the_gap",  "\x9bM",                   0, 2, quiet),
    skipped("eight_bit_sgr_mouse",        "\x9b<0;1;1m"),
    skipped("eight_bit_da_reply",         "\x9b?62;22c"),
    skipped("eight_bit_release",          "\x9b" "1;1:3A"),
    skipped("eight_bit_paste_start",      "\x9b" "200~"),
    key("escape_then_eight_bit_csi",      "\x1b\x9bI",               0, 2),
    // Shift with a Latin-1 letter gives its upper case where the terminal
    // does not say it; ÿ's is beyond Latin-1. Caps Lock turns the case over.
    key("csiu_shift_a_acute",             "\x1b[225;2u",            193, 8),
    key("csiu_shift_a_grave",             "\x1b[224;2u",            192, 8),
    key("csiu_shift_thorn",               "\x1b[254;2u",            222, 8),
    key("csiu_shift_division_sign",       "\x1b[247;2u",            247, 8),
    key("csiu_shift_sharp_s",             "\x1b[223;2u",            223, 8),
    key("csiu_shift_y_diaeresis",         "\x1b[255;2u",              0, 8),
    key("csiu_caps_lock_a_acute",         "\x1b[225;65u",           193, 9),
    key("csiu_caps_lock_upper_a_acute",   "\x1b[193;65u",           225, 9),
    key("csiu_caps_lock_multiplication_sign", "\x1b[215;65u",       215, 9),
    key("csiu_caps_lock_y_diaeresis",     "\x1b[255;65u",             0, 9),
    // Ctrl with a non-ASCII key goes with the US layout's key only where it is given.
    key("csiu_ctrl_e_acute_without_a_base_key", "\x1b[233;5u",      233, 8),
    key("mok_shift_a_acute",              "\x1b[27;2;193~",         193, 11),
    // Bounds and limits.
    key("ss3_ended_by_an_intermediate",   "\x1bO ",                   0, 3),
    key("beyond_the_last_code_point",     "\xf4\x90\x80\x80",         244, 1),
    key("last_code_point",                "\xf4\x8f\xbf\xbf",           0, 4),
    key("csiu_code_that_would_wrap_to_a", "\x1b[4294967393u",           0, 13),
    // Saturated, the modifiers hold every bit, Alt's too; wrapped, none.
    key("csiu_modifiers_past_the_saturation", "\x1b[97;167772161u",     0, 15),
    // The first number after the keypad's characters is a key of no character.
    key("kitty_first_key_after_the_keypad_characters", "\x1b[57417;1;97u", 0, 13),
    skipped("kitty_iso_level5_shift_alone", "\x1b[57454u"),
    key("kitty_first_private_use_with_text", "\x1b[57344;1;97u",       0, 13),
    key("kitty_last_private_use_with_text", "\x1b[63743;1;97u",        0, 13),
    key("kitty_after_private_use_with_text", "\x1b[63744;1;97u",      97, 13),
    key("tilde_three_numbers_not_27",     "\x1b[28;5;97~",            0, 10),
});
// clang-format on

INSTANTIATE_TEST_SUITE_P(Keys, DecodeKey, testing::ValuesIn(decoder_cases),
                         [](const testing::TestParamInfo<decoder_case>& row) { return std::string(row.param.name); });

// The key wait over bytes that all came at once: it skips each report as
// soon as its last byte has come and goes on with the bytes after it, until
// a key; once no more come, it takes what it has. `read` is how many bytes it
// took from the terminal: the rest stays for whatever reads next.
struct stream_case {
    // Used as the test's name, under the same rule as in decoder_case: unique within the suite,
    // with letters, digits and underscores.
    const char* name;
    // A view, not a copy, so the bytes must live as long as the tests run. Literals do; the long
    // inputs built at run time are namespace-scope strings for this reason, since a temporary
    // std::string written in a row would be gone before its test started.
    std::string_view bytes;
    // The optional keeps "no key" apart from code 0: a report followed by the Up key expects 0,
    // while reports with nothing after them expect std::nullopt.
    std::optional<int> code; // nothing: the input ended before a key
    // Counts everything taken, reports included. In "\x1b[O\x1b[Iaz" that is 3 + 3 + 1 = 7, and
    // the z stays. It can exceed what the key itself uses: "\x1b\x1b[I" gives 27 for its first
    // byte, yet 4 bytes are read, because only the end of the report shows that the Esc was a key
    // by itself.
    std::size_t read;
};

// A separate overload, as the lookup goes by the row's type: the one for decoder_case does not
// serve here.
void PrintTo(const stream_case& test, std::ostream* out)
{
    *out << test.name;
}

// A separate fixture type, since the type of a suite's rows is fixed by its TestWithParam base.
class KeyWaitOverBytes : public testing::TestWithParam<stream_case> {};

// Where DecodeKey checks a single decision, this checks the loop around it: a report must be
// dropped whole, whatever was read after it must not be lost, and the reading must stop at the
// first key.
TEST_P(KeyWaitOverBytes, SkipsEachReportWholeAndEndsAtTheKeyAfterThem)
{
    const stream_case& test = GetParam();
    // Not const, and built anew for each row: read_key() moves it forward, and its position
    // afterwards is part of the result.
    key_test::timed_bytes source = key_test::arriving(test.bytes);
    // Has to come before the check of the position, which is still that of the untouched source
    // until read_key() has run.
    EXPECT_EQ(octdec::read_key(source), test.code);
    // Catches reading ahead. If the wait took a byte beyond the key, the code could still be right
    // while the next reader of the terminal lost that byte; the trailing z in several rows is
    // there to show it.
    EXPECT_EQ(source.position, test.read);
}

const std::string long_osc_reply = "\x1b]12;" + std::string(3000, 'x') +
                                   "\x1b\\"
                                   "a";
const std::string long_dcs_reply = "\x90"
                                   "1+r" +
                                   std::string(200, '6') +
                                   "\x9c"
                                   "b";
// The body dropped as it comes, and the Esc of its ST the buffer's last
// byte: the reply still ends there.
const std::string osc_52_ending_at_the_buffers_end = "\x1b]52;" + std::string(58, 'A') +
                                                     "\x1b\\"
                                                     "a";
// PM and SOS count only when they end within the buffer: past it, Alt with
// their key, and the rest stays.
const std::string long_pm = "\x1b^" + std::string(70, 'n') + "\x1b\\";
// Esc before a reply of any length is Esc.
const std::string escape_then_long_osc_reply = "\x1b\x1b]52;c;" + std::string(100, 'x') + "\x07";
// Cut at longest_key: the key is 0, and the rest of it stays.
const std::string too_long_sequence = "\x1b[" + std::string(100, '1') + "A";
const std::string sequence_of_64_bytes = "\x1b[" + std::string(61, '1') + "A";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Streams, KeyWaitOverBytes,
    testing::Values(
        stream_case{"focus_out_focus_in_then_a",   "\x1b[O\x1b[Iaz",                             97,  7},
        stream_case{"x10_click_then_enter",        "\x1b[M !!\x1b[M#!!\rz",                      13, 13},
        stream_case{"sgr_click_then_q",            "\x1b[<0;5;5M\x1b[<0;5;5mqz",               113, 19},
        stream_case{"urxvt_click_then_a",          "\x1b[32;5;5M\x1b[35;5;5Ma",                  97, 19},
        stream_case{"paste_gives_its_first_character", "\x1b[200~pasted text\x1b[201~",         112,  7},
        stream_case{"empty_paste_then_x",          "\x1b[200~\x1b[201~x",                       120, 13},
        stream_case{"release_of_enter_then_x",     "\x1b[13;1:3ux",                             120, 10},
        stream_case{"releases_in_every_form",      "\x1b[1;1:3B\x1b[5;1:3~\x1b[97;1:3ua",        97, 26},
        stream_case{"shift_alone_then_shift_a",    "\x1b[57441;2u\x1b[65;2u",                    65, 17},
        stream_case{"replies_then_y",              "\x1b[?1;2$y\x1b[?62;22c\x1b[>41;354;0cyz",  121, 30},
        stream_case{"report_then_escape",          "\x1b[I\x1b",                                 27,  4},
        stream_case{"report_then_up",              "\x1b[O\x1b[A",                                0,  6},
        stream_case{"escape_then_report",          "\x1b\x1b[I",                                 27,  4},
        stream_case{"eight_bit_reports_then_a",    "\x9bO\x9bM !!\x9b?1ua",                      97, 12},
        stream_case{"csi_m_alone_after_the_gap",   "\x1b[M",                                      0,  3},
        stream_case{"only_reports",                "\x1b[I\x1b[<0;1;1M",               std::nullopt, 12},
        // String replies, skipped whole however long; a key after them counts.
        stream_case{"osc_colour_then_a",           "\x1b]11;rgb:0000/0000/0000\x1b\\az",        97, 26},
        stream_case{"osc_colour_by_bell_then_a",   "\x1b]11;rgb:ffff/ffff/ffff\x07" "az",         97, 25},
        stream_case{"decrqss_then_a",              "\x1bP1$r0m\x1b\\az",                          97, 10},
        stream_case{"xtversion_then_a",            "\x1bP>|XTerm(390)\x1b\\a",                    97, 17},
        stream_case{"xtgettcap_then_a",            "\x1bP1+r544e=787465726d\x1b\\a",              97, 23},
        stream_case{"kitty_graphics_then_a",       "\x1b_Gi=31;OK\x1b\\a",                         97, 13},
        stream_case{"eight_bit_osc_then_a",        "\x9d" "11;rgb:0/0/0\x9c" "a",                   97, 15},
        stream_case{"eight_bit_dcs_then_a",        "\x90" "1$r0m\x9c" "a",                          97,  8},
        stream_case{"eight_bit_apc_then_a",        "\x9f" "Gi=1;OK\x9c" "a",                        97, 10},
        stream_case{"pm_then_a",                   "\x1b^note\x1b\\a",                             97,  9},
        stream_case{"sos_then_a",                  "\x1bXnote\x1b\\a",                             97,  9},
        stream_case{"long_osc_reply_then_a",       long_osc_reply,                                 97, 3008},
        stream_case{"long_dcs_reply_then_b",       long_dcs_reply,                                 98, 206},
        stream_case{"osc_52_ending_at_the_buffers_end_then_a", osc_52_ending_at_the_buffers_end,   97, 66},
        stream_case{"dcs_with_a_bell_inside_then_a", "\x1bP>|ab\x07" "cd\x1b\\a",                  97, 12},
        stream_case{"long_pm_is_alt_caret",        long_pm,                                         0, 64},
        stream_case{"escape_then_long_osc_reply",  escape_then_long_osc_reply,                     27, 109},
        stream_case{"reply_ended_by_a_sequence",   "\x1b]11;rgb:0/0/0\x1b[A",                     0, 17},
        stream_case{"reply_then_focus_then_a",     "\x1b]11;rgb:0/0/0\x07\x1b[Ia",              97, 19},
        stream_case{"escape_then_osc_reply",       "\x1b\x1b]11;rgb:0/0/0\x07",                  27, 16},
        // Replies without a marker.
        stream_case{"device_status_then_a",        "\x1b[0na",                                    97,  5},
        stream_case{"window_size_then_a",          "\x1b[8;24;80ta",                               97, 11},
        stream_case{"in_band_resize_then_a",       "\x1b[48;50;100;0;0ta",                         97, 17},
        stream_case{"ansi_mode_state_then_a",      "\x1b[4;1$ya",                                  97,  8},
        stream_case{"cursor_position_then_a",      "\x1b[20;10Ra",                                 97,  9},
        stream_case{"da_reply_with_a_comma_then_a", "\x1b[?62,52;ca",                              97, 11},
        // A sequence longer than the buffer is cut: its 65th byte stays.
        stream_case{"sequence_cut_at_64_bytes",    too_long_sequence,                               0, 64},
        stream_case{"sequence_of_64_bytes",        sequence_of_64_bytes,                            0, 64}),
    [](const testing::TestParamInfo<stream_case>& row) { return std::string(row.param.name); });
// clang-format on

// The gap, on the wait's own clock: bytes that come later than it from the
// last byte are another key; a signal during it neither shortens it nor
// lengthens it, and no wait for a byte is longer than it.
struct timed_case {
    // Shown in the test's name, so the rules for names in the other tables hold here as well.
    const char* name;
    std::string_view bytes;
    // One time for each byte, in order, counted from the start of the test and not from the byte
    // before. {0ms, 49ms, 98ms} therefore keeps "\x1b[A" together, as its gaps are 49 ms each
    // although the whole takes nearly twice the limit.
    std::vector<key_test::milliseconds> arrivals;
    // Moments at which a signal interrupts the wait, on the same clock as the arrivals but tied to
    // no byte. One at 20 ms must leave a gap that began at 0 ms to end at 50 ms, neither at 20 nor
    // at 70.
    std::vector<key_test::milliseconds> signals;
    // Has the type read_key() returns; in all the timed rows a key does come, so it is set in
    // each.
    std::optional<int> code;
    // Shows on which side of the gap a late byte fell. With Esc at 0 ms and `a` at 51 ms, 1 byte
    // is read and the `a` stays for the next call. With "\x1b]a" all 3 are read, although Alt+] is
    // only 2 bytes long: the third had to be seen to rule out a reply.
    std::size_t read;
    // Counted from the last byte: "\x1bP1" with its `1` at 30 ms ends at 30 + 50 = 80 ms. It is
    // empty where a byte settled the key before the gap ran out. The limit itself still belongs to
    // the gap, so an `a` at exactly 50 ms after Esc makes Alt+A, code 0, with no quiet moment,
    // while at 51 ms the Esc stands alone.
    std::optional<key_test::milliseconds> quiet_at; // when the gap ended, if it did
};

void PrintTo(const timed_case& test, std::ostream* out)
{
    *out << test.name;
}

class KeyWaitOnItsClock : public testing::TestWithParam<timed_case> {};

// The times are those of the scripted source and not of the machine, so the results can be
// compared exactly, to the millisecond, with no tolerance.
TEST_P(KeyWaitOnItsClock, EndsTheGapFiftyMillisecondsAfterTheLastByte)
{
    const timed_case& test = GetParam();
    key_test::timed_bytes source = key_test::arriving(test.bytes, test.arrivals, test.signals);
    EXPECT_EQ(octdec::read_key(source), test.code);
    EXPECT_EQ(source.position, test.read);
    // Compares two optionals, so it fails both when the gap ended at the wrong time and when it
    // ended at all in a row that expects the bytes to settle the key.
    EXPECT_EQ(source.quiet, test.quiet_at);
    // Bounded by the program's own constant, whereas the rows write out 50 ms in `quiet_at`: a
    // change to key_byte_gap is followed here but needs new times in the rows.
    EXPECT_LE(source.longest_wait, octdec::key_byte_gap);
}

// Signals closer together than the gap, and going on long after it. If each signal started the gap
// afresh, it would never run out between two of them and would end only 50 ms after the last, at
// 991 + 50 = 1041 ms; the rows using this expect 50 ms, or a key with no gap at all.
std::vector<key_test::milliseconds> every_ten_milliseconds_for_a_second()
{
    std::vector<key_test::milliseconds> times;
    // Starting at 1 gives 1, 11, 21 and so on up to 991, a hundred times in all. None falls on a
    // multiple of ten, so no signal coincides with a byte at 0, 40 or 80 ms or with the gap's end
    // at 50 ms, and the result does not hang on which of two simultaneous events comes first.
    for (int time = 1; time <= 1000; time += 10) {
        // Constructs the duration in place from the plain number; push_back(time) would not
        // compile, as a duration's constructor from a count is explicit.
        times.emplace_back(time);
    }
    return times;
}

using std::chrono_literals::operator""ms;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Gap, KeyWaitOnItsClock,
    testing::Values(
        timed_case{"lone_escape",                  "\x1b",     {0ms},              {},    27, 1, 50ms},
        timed_case{"escape_late",                  "\x1b",     {500ms},            {},    27, 1, 550ms},
        timed_case{"up_split_within_the_gap",      "\x1b[A",   {0ms, 49ms, 98ms},  {},     0, 3, std::nullopt},
        timed_case{"escape_then_a_after_the_gap",  "\x1b" "a", {0ms, 51ms},        {},    27, 1, 50ms},
        timed_case{"escape_then_a_at_the_gap",     "\x1b" "a", {0ms, 50ms},        {},     0, 2, std::nullopt},
        timed_case{"alt_bracket_then_a_later",     "\x1b]a",   {0ms, 0ms, 30ms},   {},     0, 3, std::nullopt},
        timed_case{"alt_bracket_alone",            "\x1b]",    {0ms, 0ms},         {},     0, 2, 50ms},
        timed_case{"alt_p_then_1_later",           "\x1bP1",   {0ms, 0ms, 30ms},   {},     0, 3, 80ms},
        timed_case{"alt_x_alone",                  "\x1bX",    {0ms, 0ms},         {},     0, 2, 50ms},
        timed_case{"signal_in_the_gap",            "\x1b",     {0ms},              {20ms}, 27, 1, 50ms},
        timed_case{"signals_all_through_the_gap",  "\x1b",     {0ms},  every_ten_milliseconds_for_a_second(), 27, 1, 50ms},
        timed_case{"signals_between_a_keys_bytes", "\x1b[A",   {0ms, 40ms, 80ms}, every_ten_milliseconds_for_a_second(), 0, 3, std::nullopt}),
    [](const testing::TestParamInfo<timed_case>& row) { return std::string(row.param.name); });
// clang-format on

// Seen by the wait (poll() reports it), or only by the read the wait said
// would find a byte (select() tells no hang-up apart): no key either way,
// not even the lone Esc read before it.
TEST(KeyWait, AHangUpBetweenAKeysBytesIsNoKey)
{
    for (const std::string_view bytes : {"\x1b[1;5", "\x1b"}) {
        for (const bool seen_by_the_read : {false, true}) {
            SCOPED_TRACE(testing::Message() << testing::PrintToString(std::string{bytes})
                                            << (seen_by_the_read ? " seen by the read" : " seen by the wait"));
            key_test::timed_bytes source = key_test::arriving(bytes);
            (seen_by_the_read ? source.hang_up_when_reading : source.hang_up_when_waiting) = true;
            EXPECT_EQ(octdec::read_key(source), std::nullopt);
        }
    }
}

// Here the input ends with no byte pending, so there is nothing that could be decoded as a last
// key.
TEST(KeyWait, TheEndOfTheInputIsNoKey)
{
    // With no byte at all the wait has to return; an empty view must not be decoded either, as it
    // has no first byte to look at.
    EXPECT_EQ(key_test::key_of(""), std::nullopt);
    // The report is complete and skipped, which puts the wait back where it started; the end that
    // follows must not turn the skipped report into a key with code 0.
    EXPECT_EQ(key_test::key_of("\x1b[I"), std::nullopt);
}

// Guards the property that byte-by-byte reading rests on: if a prefix were decided early, the
// remaining bytes would be taken as typing. As a plain TEST this runs in the suite DecodeKey,
// while the rows above run as Keys/DecodeKey, so a filter for one does not select the other.
TEST(DecodeKey, DecidesEveryPrefixTheSameWayAsWhenBytesArriveOneByOne)
{
    // Choose entries none of whose beginnings is a key in itself while more may come: "\x1b[Ax"
    // would not do, as "\x1b[A" is already decided. The elements are deduced as const char*, so an
    // entry with a zero byte would be cut short there, and a forgotten comma would silently join
    // two entries into one.
    const std::array sequences = {"\x1b[15;5~",
                                  "\x1b\x1b[A",
                                  "\x1b[[B",
                                  "\xf0\x9f\x98\x80",
                                  "\x1bO5P",
                                  "\x1b\x1b[3$",
                                  "\x1b[27;5;97~",
                                  "\x1b[97:65;2u",
                                  "\x1b[M !!",
                                  "\x1b[<0;12;34m",
                                  "\x1b[?1;2$y",
                                  "\x1b[1;1:3A",
                                  "\x1b[200~",
                                  "\x9bM !!",
                                  "\x1b]11;rgb:0/0/0\x1b\\",
                                  "\x1bP>|kitty\x1b\\",
                                  "\x9f"
                                  "Gi=1;OK\x9c",
                                  "\x1b[4;1$y"};
    for (const std::string_view whole : sequences) {
        // From 1, since an empty prefix poses no question, up to but not including the full size,
        // since the whole must be decided. "\x1b[M !!" is thus tried at lengths 1 to 5, among them
        // "\x1b[M", which is a key only after the gap.
        for (std::size_t length = 1; length < whole.size(); ++length) {
            // The expectation lets the loop go on after a failure, and the length in the message
            // tells which prefix was at fault, as the line number is the same for all of them.
            EXPECT_EQ(decode(whole.substr(0, length), waiting).verdict, key_verdict::read_more)
                << "prefix of " << length;
        }
        // Still `waiting`: the last byte by itself must settle the sequence, without the help of
        // the gap.
        const octdec::key_decision decision = decode(whole, waiting);
        // Only rules out read_more, because the list mixes keys, such as "\x1b\x1b[A", with
        // reports, such as "\x1b[200~", and either verdict is right for its kind.
        EXPECT_NE(decision.verdict, key_verdict::read_more);
        // Completes the property: the byte that decides is the last one, and the decision covers
        // all the bytes before it. An Esc split off from "\x1b\x1b[A" as a key by itself would
        // give 1 here instead of 4.
        EXPECT_EQ(decision.used, whole.size());
    }
}

} // namespace
