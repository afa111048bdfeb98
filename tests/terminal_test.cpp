#include "key_test_support.hpp"
#include "pty_session.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <csignal>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace pty_test;
using namespace std::string_literals;

constexpr std::string_view prompt = "enter number in base 8: ";

launch reading_file(std::string text)
{
    launch how;
    how.input = input_from::file;
    how.input_text = std::move(text);
    return how;
}

// Starts the program reading its number from a file, and waits until it is
// waiting for the key.
void start_waiting(session& run, launch how = {}, void (*adjust)(termios&) = nullptr)
{
    if (how.input == input_from::terminal) {
        how.input = input_from::file;
        how.input_text = "777\n";
    }
    start(run, how, adjust);
    ASSERT_TRUE(wait_for_single_key_mode(run)) << "never waited for a key; screen: " << run.screen;
}

// Starts the program on the terminal, types `line` at its prompt, and waits
// until it has shown `result` and waits for a key.
void answer_prompt(session& run, std::string_view line, std::string_view result)
{
    start(run, {});
    ASSERT_TRUE(wait_for_screen(run, prompt));
    type(run, line);
    ASSERT_TRUE(wait_for_screen(run, result)) << run.screen;
    ASSERT_TRUE(wait_for_single_key_mode(run));
}

TEST(InteractiveRun, ShowsThePromptTheEchoAndTheResultThenTakesEnterSilently)
{
    session run;
    start(run, {});
    ASSERT_TRUE(wait_for_screen(run, prompt));
    EXPECT_EQ(run.screen, prompt) << "the prompt is shown before anything is typed";

    type(run, "777\r");
    ASSERT_TRUE(wait_for_single_key_mode(run));
    ASSERT_TRUE(wait_for_screen(run, ":511"));
    type(run, "\r");
    expect_exit(run, 13);
    drain_screen(run, 50ms);
    EXPECT_EQ(run.screen, "enter number in base 8: 777\r\n\r\nnumber in base 10 is :511");
    expect_mode_given_back(run);
}

TEST(InteractiveRun, TheRestOfTheLineIsConsumedWithTheNumber)
{
    session run;
    answer_prompt(run, "17 25\r", "number in base 10 is :15");
    // 25 taken as the key would end the run with 50, which expect_exit() tells.
    type(run, "a");
    expect_exit(run, 97);
    EXPECT_EQ(unread_input(run), "");
}

TEST(InteractiveRun, BlankLinesBeforeTheNumberAreSkippedWithoutANewPrompt)
{
    session run;
    answer_prompt(run, "\r   \r\t 20000000000\r", "number in base 10 is :-2147483648");
    type(run, "q");
    expect_exit(run, 113);
    EXPECT_EQ(run.screen.find(prompt, 1), std::string::npos) << run.screen;
}

TEST(InteractiveRun, CtrlCWhileTheNumberIsTypedInterruptsTheProgram)
{
    session run;
    start(run, {});
    ASSERT_TRUE(wait_for_screen(run, prompt));
    type(run, "12\x03");
    expect_ended_by(run, SIGINT);
    drain_screen(run, 50ms);
    EXPECT_EQ(run.screen.find("number in base 10"), std::string::npos);
}

TEST(InteractiveRun, EndOfInputBeforeAnyNumberGivesZero)
{
    session run;
    answer_prompt(run, "\x04", "\r\nnumber in base 10 is :0");
    type(run, "x");
    expect_exit(run, 120);
}

struct key_case {
    const char* name;
    std::vector<std::string> parts; // typed with a short pause between parts
    int code;
    std::string left_for_next{}; // typed with the key, and must stay unread
    void (*adjust)(termios&) = nullptr;
    std::chrono::milliseconds pause = 10ms; // between the parts
};

void ignore_carriage_return(termios& settings)
{
    settings.c_iflag |= IGNCR;
}

void strip_eighth_bit(termios& settings)
{
    settings.c_iflag |= ISTRIP;
}

void translate_newline(termios& settings)
{
    settings.c_iflag |= INLCR;
}

void mark_parity_errors(termios& settings)
{
    settings.c_iflag |= PARMRK;
}

void map_upper_to_lower_case(termios& settings)
{
#ifdef IUCLC
    settings.c_iflag |= IUCLC;
#else
    (void)settings;
#endif
}

void PrintTo(const key_case& test, std::ostream* out)
{
    *out << test.name;
}

class KeyThroughTerminal : public testing::TestWithParam<key_case> {};

TEST_P(KeyThroughTerminal, GivesItsCodeAndTakesExactlyThatKey)
{
    const key_case& test = GetParam();
    session run;
    launch how = reading_file("777");
    start(run, how, test.adjust);
    ASSERT_TRUE(wait_for_single_key_mode(run));
    for (std::size_t index = 0; index < test.parts.size(); ++index) {
        if (index > 0) {
            std::this_thread::sleep_for(test.pause);
        }
        const bool last = index + 1 == test.parts.size();
        type(run, last ? test.parts[index] + test.left_for_next : test.parts[index]);
    }
    expect_exit(run, test.code);
    drain_screen(run, 20ms);
    EXPECT_EQ(run.screen, "enter number in base 8: \r\nnumber in base 10 is :511") << "the key was echoed";
    expect_mode_given_back(run);
    EXPECT_EQ(unread_input(run), test.left_for_next);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyThroughTerminal,
    testing::Values(
        key_case{"enter",                     {"\r"},                    13, "z"},
        key_case{"enter_under_igncr",         {"\r"},                    13, "z", ignore_carriage_return},
        key_case{"ctrl_j_under_inlcr",        {"\n"},                    10, "z", translate_newline},
        key_case{"backspace",                 {"\x7f"},                   8, "z"},
        key_case{"ctrl_h",                    {"\b"},                     8, "z"},
        key_case{"ctrl_c",                    {"\x03"},                   3, "z"},
        key_case{"ctrl_backslash",            {"\x1c"},                  28, "z"},
        key_case{"ctrl_z",                    {"\x1a"},                  26, "z"},
        key_case{"ctrl_s",                    {"\x13"},                  19, "z"},
        key_case{"ctrl_q",                    {"\x11"},                  17, "z"},
        key_case{"ctrl_v",                    {"\x16"},                  22, "z"},
        key_case{"ctrl_o",                    {"\x0f"},                  15, "z"},
        key_case{"ctrl_d",                    {"\x04"},                   4, "z"},
        key_case{"lower_a",                   {"a"},                     97, "z"},
        key_case{"upper_a",                   {"A"},                     65, "z"},
        // Linux maps case only with IEXTEN on, which the wait turns off too.
        key_case{"upper_a_under_iuclc",       {"A"},                     65, "z", map_upper_to_lower_case},
        // PARMRK would double it.
        key_case{"byte_255_under_parmrk",     {"\xff"},                255, "", mark_parity_errors},
        key_case{"tab",                       {"\t"},                     9, "z"},
        key_case{"lone_escape",               {"\x1b"},                  27},
        key_case{"cursor_up",                 {"\x1b[A"},                 0, "z"},
        key_case{"ctrl_up",                   {"\x1b[1;5A"},              0, "z"},
        key_case{"f5",                        {"\x1b[15~"},               0, "z"},
        key_case{"ctrl_f5",                   {"\x1b[15;5~"},             0, "z"},
        key_case{"f1_ss3",                    {"\x1bOP"},                 0, "z"},
        key_case{"linux_console_f1",          {"\x1b[[A"},                0, "z"},
        key_case{"alt_a",                     {"\x1b" "a"},               0, "z"},
        key_case{"alt_up_rxvt",               {"\x1b\x1b[A"},             0, "z"},
        key_case{"split_sequence",            {"\x1b", "[", "1;5", "A"},  0, "z"},
        key_case{"utf8_e_acute",              {"\xc3\xa9"},             233, "z"},
        key_case{"utf8_split",                {"\xc3", "\xa9"},         233, "z"},
        key_case{"utf8_e_acute_under_istrip", {"\xc3\xa9"},             233, "z", strip_eighth_bit},
        key_case{"utf8_euro",                 {"\xe2\x82\xac"},           0, "z"},
        key_case{"latin1_e_acute",            {"\xe9"},                 233},
        // rxvt-unicode's Shift+Delete ends at its `$`: what follows at once stays unread.
        key_case{"rxvt_shift_delete",         {"\x1b[3$"},                0, "z"},
        key_case{"rxvt_shift_delete_then_up", {"\x1b[3$"},                0, "\x1b[A"},
        key_case{"rxvt_ctrl_shift_home",      {"\x1b[7@"},                0, "z"},
        key_case{"modify_other_keys_ctrl_a",  {"\x1b[27;5;97~"},          1, "z"},
        key_case{"modify_other_keys_shift_a", {"\x1b[27;2;65~"},         65, "\x1b[A"},
        key_case{"csi_u_ctrl_shift_a",        {"\x1b[65;6u"},             1, "z"},
        key_case{"csi_u_shift_enter",         {"\x1b[13;2u"},            13, "z"},
        // A release and a modifier alone are skipped; the key after them counts.
        key_case{"csi_u_release_skipped",     {"\x1b[13;1:3u", "x"},    120, "z"},
        key_case{"csi_u_shift_alone_skipped", {"\x1b[57441;2u", "x"},   120, "z"}),
    [](const testing::TestParamInfo<key_case>& row) { return std::string(row.param.name); });
// clang-format on

// Reports a terminal sends while a mode asks for them (one left on by a
// program that died): each is skipped whole, the wait goes on, and none of
// their bytes is left for whatever reads next. A paste counts as typing: its
// first character is the key, the rest stays.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Reports, KeyThroughTerminal,
    testing::Values(
        key_case{"focus_out_then_in_then_a",   {"\x1b[O", "\x1b[I", "a"},             97, "z"},
        key_case{"x10_click_then_x",           {"\x1b[M !!", "\x1b[M#!!", "x"},      120, "z"},
        key_case{"sgr_click_then_x",           {"\x1b[<0;12;4M", "\x1b[<0;12;4m", "x"}, 120, "z"},
        key_case{"releases_then_x",            {"\x1b[1;1:3B", "\x1b[5;1:3~", "x"},  120, "z"},
        key_case{"reply_then_x",               {"\x1b[?1;2$y", "x"},                 120, "z"},
        key_case{"bracketed_paste",            {"\x1b[200~p"},                       112, "asted text\x1b[201~"},
        key_case{"escape_then_focus_in",       {"\x1b\x1b[I"},                        27},
        key_case{"csi_m_alone_after_the_gap",  {"\x1b[M"},                             0}),
    [](const testing::TestParamInfo<key_case>& row) { return std::string(row.param.name); });
// clang-format on

std::string long_colour_reply()
{
    return "\x1b]12;rgb:" + std::string(3000, 'f') + "\x1b\\";
}

// The longest key is 64 bytes: a longer sequence is cut there, and the rest
// of it stays, as typing.
const std::string sequence_of_70_bytes = "\x1b[" + std::string(67, '1') + "A";

// Replies to queries that a program sent just before it ended: strings
// (OSC, DCS, APC, PM, SOS, 7-bit and 8-bit) and replies without a private
// marker are skipped whole, and the key after them counts. Alt with the keys
// that begin a string stays a key: at once where the next byte cannot go on
// to a reply (the byte is read to tell), after the gap where nothing comes.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Replies, KeyThroughTerminal,
    testing::Values(
        key_case{"osc_colour_then_x",          {"\x1b]11;rgb:0000/0000/0000\x1b\\", "x"},     120, "z"},
        key_case{"osc_colour_by_bell_then_x",  {"\x1b]11;rgb:0000/0000/0000\x07", "x"},        120, "z"},
        key_case{"osc_of_3000_bytes_then_x",   {long_colour_reply(), "x"},                      120, "z"},
        key_case{"decrqss_then_x",             {"\x1bP1$r0m\x1b\\", "x"},                     120, "z"},
        key_case{"xtversion_then_x",           {"\x1bP>|XTerm(390)\x1b\\", "x"},               120, "z"},
        key_case{"xtgettcap_then_x",           {"\x1bP1+r544e=787465726d\x1b\\", "x"},         120, "z"},
        key_case{"kitty_graphics_then_x",      {"\x1b_Gi=31;OK\x1b\\", "x"},                   120, "z"},
        key_case{"privacy_message_then_x",     {"\x1b^note\x1b\\", "x"},                       120, "z"},
        key_case{"start_of_string_then_x",     {"\x1bXnote\x1b\\", "x"},                       120, "z"},
        key_case{"eight_bit_osc_then_x",       {"\x9d" "11;rgb:0/0/0\x9c", "x"},               120, "z"},
        key_case{"eight_bit_dcs_then_x",       {"\x90" "1$r0m\x9c", "x"},                      120, "z"},
        key_case{"eight_bit_apc_then_x",       {"\x9f" "Gi=1;OK\x9c", "x"},                    120, "z"},
        key_case{"reply_then_up_at_once",      {"\x1b]11;rgb:0/0/0\x07\x1b[A"},                 0, "z"},
        key_case{"device_status_then_x",       {"\x1b[0n", "x"},                                120, "z"},
        key_case{"window_size_then_x",         {"\x1b[8;24;80t", "x"},                          120, "z"},
        key_case{"in_band_resize_then_x",      {"\x1b[48;50;100;0;0t", "x"},                    120, "z"},
        key_case{"ansi_mode_state_then_x",     {"\x1b[4;1$y", "x"},                             120, "z"},
        key_case{"cursor_position_then_x",     {"\x1b[20;10R", "x"},                            120, "z"},
        key_case{"da_reply_with_a_comma_then_x", {"\x1b[?62,52;c", "x"},                        120, "z"},
        key_case{"xterm_shift_f3",             {"\x1b[1;2R"},                                     0, "z"},
        key_case{"alt_right_bracket_alone",    {"\x1b]"},                                         0},
        key_case{"alt_shift_p_alone",          {"\x1bP"},                                         0},
        key_case{"alt_underscore_alone",       {"\x1b_"},                                         0},
        key_case{"alt_caret_alone",            {"\x1b^"},                                         0},
        key_case{"alt_shift_x_alone",          {"\x1bX"},                                         0},
        key_case{"alt_right_bracket_then_a_later", {"\x1b]", "a"},                               0, "z", nullptr, 30ms},
        key_case{"alt_shift_p_then_1_later",   {"\x1bP", "1"},                                    0, "", nullptr, 30ms},
        key_case{"alt_right_bracket_then_1_at_once", {"\x1b]1"},                                  0}),
    [](const testing::TestParamInfo<key_case>& row) { return std::string(row.param.name); });
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Limits, KeyThroughTerminal,
    testing::Values(
        key_case{"sequence_cut_at_64_bytes",   {sequence_of_70_bytes.substr(0, 64)},               0,
                 sequence_of_70_bytes.substr(64)}),
    [](const testing::TestParamInfo<key_case>& row) { return std::string(row.param.name); });
// clang-format on

TEST(KeyWait, PutsTheTerminalBackAsItWasFound)
{
    for (void (*adjust)(termios&) :
         {static_cast<void (*)(termios&)>(nullptr), ignore_carriage_return, strip_eighth_bit}) {
        session run;
        start(run, reading_file("777"), adjust);
        ASSERT_TRUE(wait_for_single_key_mode(run));
        type(run, "\x1b[A");
        expect_exit(run, 0);
        expect_mode_given_back(run);
    }
}

TEST(KeyWait, TakesAKeyTypedBeforeItBegan)
{
    session run;
    launch how = reading_file("777");
    how.typed_before_start.push_back('k'); // assigning a literal trips a GCC 12 false -Wrestrict
    start(run, how);
    expect_exit(run, 107);
}

TEST(KeyWait, WindowResizeDoesNotEndIt)
{
    session run;
    start_waiting(run);
    const winsize larger{40, 120, 0, 0};
    ASSERT_EQ(ioctl(run.master, TIOCSWINSZ, &larger), 0);
    EXPECT_TRUE(wait_for_sleep(run, SIGWINCH));
    type(run, "w");
    expect_exit(run, 119);
}

TEST(KeyWait, StopAndContinueDoNotEndIt)
{
    session run;
    start_waiting(run);
    ASSERT_EQ(kill(run.child, SIGSTOP), 0);
    ASSERT_EQ(wait_for_stop(run), SIGSTOP);
    ASSERT_EQ(kill(run.child, SIGCONT), 0);
    EXPECT_TRUE(wait_for_sleep(run, SIGCONT));
    type(run, "c");
    expect_exit(run, 99);
}

class SignalDuringWait : public testing::TestWithParam<int> {};

TEST_P(SignalDuringWait, PutsTheModeBackAndEndsByThatSignal)
{
    session run;
    start(run, reading_file("777"));
    ASSERT_TRUE(wait_for_single_key_mode(run));
    ASSERT_EQ(kill(run.child, GetParam()), 0);
    expect_ended_by(run, GetParam());
    expect_mode_given_back(run);
}

// The tests' own names: the C library's name lists differ from system to system.
// clang-format off
constexpr std::array<std::pair<int, const char*>, 4> ending_signal_names{{
    {SIGTERM, "TERM"},
    {SIGHUP, "HUP"},
    {SIGINT, "INT"},
    {SIGQUIT, "QUIT"},
}};
// clang-format on

std::string name_of_signal(int number)
{
    const auto* const known = std::find_if(ending_signal_names.begin(), ending_signal_names.end(),
                                           [number](const auto& entry) { return entry.first == number; });
    return known != ending_signal_names.end() ? known->second : "signal_" + std::to_string(number);
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, SignalDuringWait, testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT),
                         [](const testing::TestParamInfo<int>& row) { return name_of_signal(row.param); });

TEST(KeyWait, HangUpEndsIt)
{
    session run;
    start_waiting(run);
    close(run.master);
    run.master = -1;
    // The kernel both fails the read and sends SIGHUP; whichever the program
    // sees first ends it, at once.
    const std::optional<exit_result> result = wait_for_exit(run);
    ASSERT_TRUE(result.has_value()) << "the program did not end";
    const bool by_hang_up_signal = !result->exited && result->code == SIGHUP;
    const bool by_failed_read = result->exited && result->code == 255;
    EXPECT_TRUE(by_hang_up_signal || by_failed_read) << result->exited << " " << result->code;
}

// A stream of signals (SIGCONT, which has a handler, so that each cuts the
// wait for the next byte short) after a lone Esc: the gap runs from the Esc,
// so the Esc is taken while they still come, and no signal ends the wait.
// The bound is a sanity one, far beyond the gap.
TEST(KeyWait, SignalsDuringTheGapNeitherEndItNorHoldIt)
{
    session run;
    start_waiting(run);
    type(run, "\x1b");
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    std::optional<exit_result> result;
    while (!result.has_value() && std::chrono::steady_clock::now() < give_up) {
        ASSERT_EQ(kill(run.child, SIGCONT), 0);
        std::this_thread::sleep_for(5ms);
        result = wait_for_exit(run, 0ms);
    }
    ASSERT_TRUE(result.has_value()) << "the signals held the Esc back";
    EXPECT_TRUE(result->exited);
    EXPECT_EQ(result->code, 27);
}

// The terminal hangs up between a key's bytes, its signal ignored: no key.
// The hang-up comes once the program has read the bytes, within the gap.
TEST(KeyWait, HangUpBetweenAKeysBytesEndsItWith255)
{
    session run;
    launch how;
    how.ignore_hangup = true;
    start_waiting(run, how);
    type(run, "\x1b[1;");
    int waiting = 1;
    while (waiting > 0 && ioctl(run.terminal, FIONREAD, &waiting) == 0) {
        key_test::pause_for(0ms);
    }
    close(run.master);
    run.master = -1;
    expect_exit(run, 255);
}

TEST(KeyWait, HangUpWithTheSignalIgnoredEndsItWith255)
{
    session run;
    launch how;
    how.ignore_hangup = true;
    start_waiting(run, how);
    close(run.master);
    run.master = -1;
    expect_exit(run, 255);
}

TEST(NoTerminal, EndsAtOnceWith255AfterWritingBothMessages)
{
    session run;
    launch how = reading_file("777");
    how.controlling_terminal = false;
    how.output = output_to::file;
    start(run, how);
    expect_exit(run, 255);
    EXPECT_EQ(read_file(run.output_file), "enter number in base 8: \nnumber in base 10 is :511");
}

TEST(Output, ToAFileHoldsExactlyThePromptAndTheResult)
{
    session run;
    launch how = reading_file("  0017 and more\n");
    how.output = output_to::file;
    start_waiting(run, how);
    type(run, "x");
    expect_exit(run, 120);
    EXPECT_EQ(read_file(run.output_file), "enter number in base 8: \nnumber in base 10 is :15");
    drain_screen(run, 20ms);
    EXPECT_EQ(run.screen, "");
}

TEST(Output, ABrokenPipeDoesNotEndTheRun)
{
    session run;
    launch how = reading_file("777");
    how.output = output_to::broken_pipe;
    start_waiting(run, how);
    type(run, "a");
    expect_exit(run, 97);
}

TEST(Output, ClosedStandardOutputPutsNothingOnTheTerminal)
{
    session run;
    launch how = reading_file("777");
    how.output = output_to::closed;
    start_waiting(run, how);
    type(run, "b");
    expect_exit(run, 98);
    drain_screen(run, 20ms);
    EXPECT_EQ(run.screen, "");
}

TEST(Input, AFileIsLeftRightAfterTheWordForWhateverReadsItNext)
{
    session run;
    start_waiting(run, reading_file("\n  17 25\n"));
    type(run, "e");
    expect_exit(run, 101);
    EXPECT_EQ(lseek(run.input, 0, SEEK_CUR), 5);
}

TEST(Input, ClosedStandardInputGivesZero)
{
    session run;
    launch how;
    how.input = input_from::closed;
    start_waiting(run, how);
    ASSERT_TRUE(wait_for_screen(run, "\r\nnumber in base 10 is :0"));
    type(run, "n");
    expect_exit(run, 110);
}

TEST(Input, ALongWordGivesTheValueOfItsFirstElevenCharacters)
{
    session run;
    launch how = reading_file("123456701234567\n");
    start_waiting(run, how);
    ASSERT_TRUE(wait_for_screen(run, "\r\nnumber in base 10 is :1402433619"));
    type(run, "l");
    expect_exit(run, 108);
}

} // namespace
