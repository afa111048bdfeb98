#include "terminal/keys/decode_key.hpp"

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

constexpr bool waiting = true; // more bytes may still arrive
constexpr bool quiet = false;  // the terminal went quiet after these bytes

octdec::key_decision decode(std::string_view bytes, bool more_may_follow)
{
    const std::vector<std::uint8_t> unsigned_bytes(bytes.begin(), bytes.end());
    return octdec::decode_key(unsigned_bytes, more_may_follow);
}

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
            const std::size_t end = rest.find_first_of(" \n");
            field = rest.substr(0, end);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
        events.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]),
                          from_c_notation(fields[3]), std::string(fields[4])});
    }
    (void)std::fclose(file); // NOLINT(cppcoreguidelines-owning-memory)
    return events;
}

// One thing the wait makes of the bytes: a key or a skipped report.
struct decided_unit {
    bool skip = false;
    int code = 0;
    std::string_view bytes;
    bool needed_quiet = false; // decided only once no more bytes came
};

// What the wait makes of bytes that all arrived together, reading them one
// at a time and deciding as soon as it can; empty if it could not decide.
std::vector<decided_unit> units_of(std::string_view bytes)
{
    std::vector<decided_unit> units;
    while (!bytes.empty()) {
        std::size_t length = 1;
        octdec::key_decision decision = decode(bytes.substr(0, length), waiting);
        while (!decision.decided && length < bytes.size()) {
            decision = decode(bytes.substr(0, ++length), waiting);
        }
        const bool needed_quiet = !decision.decided;
        if (needed_quiet) {
            decision = decode(bytes, quiet);
        }
        if (!decision.decided || decision.used == 0 || decision.used > bytes.size()) {
            return {};
        }
        units.push_back({decision.skip, decision.code, bytes.substr(0, decision.used), needed_quiet});
        bytes.remove_prefix(decision.used);
    }
    return units;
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
// are also the start of other keys or reports: Esc, Alt-Esc, Alt-[, Alt-O and
// st's Ctrl+Delete `ESC [ M` (an X10 mouse report's start), which end once the
// terminal goes quiet. In kitty's keyboard protocol a key comes with
// its release, and a modifier's press and release before and after it: each
// of those ends at its own last byte too.
TEST(CapturedKeys, EndEveryKeyWhereTheTerminalEndsIt)
{
    const std::array prefixes_of_other_keys = {"\x1b"sv, "\x1b\x1b"sv, "\x1b["sv, "\x1bO"sv, "\x1b[M"sv};
    for (const captured_event& event : record()) {
        if (event.bytes.empty()) {
            continue;
        }
        SCOPED_TRACE(event.terminal + " " + event.mode + " " + event.keys);
        const std::vector<decided_unit> units = units_of(event.bytes);
        if (units.empty()) {
            ADD_FAILURE() << "undecided";
            continue;
        }
        if (event.mode == "-" && is_key(event)) {
            EXPECT_EQ(units.size(), 1U) << "ends after " << units.front().bytes.size() << " bytes";
            EXPECT_FALSE(units.front().skip);
        }
        for (const decided_unit& unit : units) {
            const bool also_a_prefix = std::find(prefixes_of_other_keys.begin(), prefixes_of_other_keys.end(),
                                                 unit.bytes) != prefixes_of_other_keys.end();
            EXPECT_EQ(unit.needed_quiet, also_a_prefix) << "after " << unit.bytes.size() << " bytes";
        }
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
        const std::vector<decided_unit> units = units_of(event.bytes);
        const auto key = std::find_if(units.begin(), units.end(), [](const decided_unit& unit) { return !unit.skip; });
        if (event.code == "skip") {
            if (key != units.end()) {
                ADD_FAILURE() << "a report ends the wait with " << key->code;
            }
            continue;
        }
        const std::optional<int> code = code_of(event.code);
        if (!code.has_value() || key == units.end()) {
            ADD_FAILURE() << (code.has_value() ? "no key in the bytes" : "no code: " + event.code);
            continue;
        }
        EXPECT_EQ(key->code, *code);
    }
}

} // namespace
