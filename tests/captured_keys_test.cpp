#include "key_test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// What the terminals of the terminal stage sent, as tests/terminals/capture.py
// recorded it (the record's header says its format): each key must end at its
// own last byte, and the wait must end with the code that the stage's key
// table expects, or go on where the bytes are a report.

namespace {

using namespace std::string_view_literals;

// A line of the record: TERMINAL MODE KEYS BYTES CODE.
struct captured_event {
    std::string terminal;
    std::string mode;
    std::string keys;
    std::string bytes;
    std::string code;
};

std::string from_c_notation(std::string_view text)
{
    constexpr int hexadecimal = 16;
    std::string bytes;
    if (text == "-") {
        return bytes;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '\\' || index + 1 == text.size()) {
            bytes += text[index];
        } else if (text[index + 1] == 'e') {
            bytes += '\x1b';
            ++index;
        } else {
            const std::string_view digits = text.substr(index + 2, 2);
            unsigned value = 0;
            (void)std::from_chars(digits.data(), digits.data() + digits.size(), value, hexadecimal);
            bytes += static_cast<char>(value);
            index += 3;
        }
    }
    return bytes;
}

std::vector<captured_event> read_record(const char* path)
{
    std::vector<captured_event> events;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): closed below, on the only way out
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return events;
    }
    std::array<char, 256> line{};
    while (std::fgets(line.data(), static_cast<int>(line.size()), file) != nullptr) {
        std::string_view rest(line.data());
        if (rest.starts_with('#')) {
            continue;
        }
        std::array<std::string_view, 5> fields{};
        for (std::string_view& field : fields) {
            // A line may end in CR LF, as a Windows checkout without
            // .gitattributes writes it.
            const std::size_t end = rest.find_first_of(" \r\n");
            field = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        events.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                          from_c_notation(fields[3]), std::string(fields[4])});
    }
    (void)std::fclose(file); // NOLINT(cppcoreguidelines-owning-memory)
    return events;
}

// What the key wait makes of bytes that all arrived together: its code (or
// nothing, when only reports came), how many bytes it read, and whether it
// waited for the gap to end.
struct wait_over {
    std::optional<int> code;
    std::size_t read = 0;
    bool waited_for_the_gap = false;
};

wait_over wait_over_bytes(std::string_view bytes)
{
    key_test::timed_bytes source = key_test::arriving(bytes);
    const std::optional<int> code = octdec::read_key(source);
    return {code, source.position, source.quiet.has_value()};
}

std::optional<int> code_of(std::string_view code)
{
    int value = 0;
    const auto [end, error] = std::from_chars(code.data(), code.data() + code.size(), value);
    if (error != std::errc() || end != code.data() + code.size()) {
        return std::nullopt;
    }
    return value;
}

const std::vector<captured_event>& record()
{
    static const std::vector<captured_event> events = read_record(OCTDEC_CAPTURED_KEYS);
    return events;
}

bool is_key(const captured_event& event)
{
    return event.code != "skip" && event.keys != "middle-click";
}

TEST(CapturedKeys, RecordIsThere)
{
    EXPECT_GT(record().size(), 5000U) << OCTDEC_CAPTURED_KEYS;
}

// Each key ends at its own last byte, without waiting, except the few that
// are also the start of other keys or reports: Esc, Alt-Esc, Alt-[, Alt-O,
// st's Ctrl+Delete `ESC [ M` (an X10 mouse report's start), and Alt-], Alt-P,
// Alt-_, Alt-^ and Alt-X (the starts of string replies), which end once the
// terminal goes quiet. In kitty's keyboard protocol a key comes with
// its release, and a modifier's press and release before and after it: each
// of those ends at its own last byte too, so what the wait leaves is reports
// alone, which a second wait reads to their end without waiting.
TEST(CapturedKeys, EndEveryKeyWhereTheTerminalEndsIt)
{
    const std::array prefixes_of_other_keys = {"\x1b"sv,  "\x1b\x1b"sv, "\x1b["sv, "\x1bO"sv, "\x1b[M"sv,
                                               "\x1b]"sv, "\x1bP"sv,    "\x1b_"sv, "\x1b^"sv, "\x1bX"sv};
    for (const captured_event& event : record()) {
        if (event.bytes.empty()) {
            continue;
        }
        SCOPED_TRACE(event.terminal + " " + event.mode + " " + event.keys);
        const std::string_view bytes = event.bytes;
        const wait_over first = wait_over_bytes(bytes);
        if (event.mode == "-" && is_key(event)) {
            EXPECT_TRUE(first.code.has_value());
            EXPECT_EQ(first.read, bytes.size()) << "ends after " << first.read << " bytes";
        }
        const std::string_view taken = bytes.substr(0, first.read);
        const bool ends_with_a_prefix =
            first.code.has_value() && std::any_of(prefixes_of_other_keys.begin(), prefixes_of_other_keys.end(),
                                                  [taken](std::string_view prefix) { return taken.ends_with(prefix); });
        EXPECT_EQ(first.waited_for_the_gap, ends_with_a_prefix) << "after " << first.read << " bytes";
        const wait_over rest = wait_over_bytes(bytes.substr(first.read));
        if (is_key(event) && first.code.has_value() && rest.code.has_value()) {
            ADD_FAILURE() << "a key after the key: " << *rest.code;
        }
        EXPECT_FALSE(rest.waited_for_the_gap);
    }
}

// The code each key gives is the key table's (tests/terminals/key_table.py,
// which writes it into the record): the first key in the bytes ends the wait,
// after any reports before it (a modifier pressed first, a paste's start).
// Reports are skipped whole and never end it.
TEST(CapturedKeys, GiveTheKeyTablesCodeAndSkipEveryReport)
{
    for (const captured_event& event : record()) {
        if (event.code == "?") {
            continue;
        }
        SCOPED_TRACE(event.terminal + " " + event.mode + " " + event.keys);
        const wait_over wait = wait_over_bytes(event.bytes);
        if (event.code == "skip") {
            if (wait.code.has_value()) {
                ADD_FAILURE() << "a report ends the wait with " << *wait.code;
            }
            continue;
        }
        const std::optional<int> code = code_of(event.code);
        if (!code.has_value()) {
            ADD_FAILURE() << "no code: " + event.code;
            continue;
        }
        EXPECT_EQ(wait.code, code);
    }
}

} // namespace
