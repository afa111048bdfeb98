#include "terminal/keys/console_key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The input records that wine's console window delivered for real key
// presses under the US, German and French layouts, as the stage's record
// probe read them (tests/windows/keys/captured-records.txt; its header says
// its format): the wait must end with the code that the stage's key table
// expects, and what follows must give the next reader the character typed
// right after the key, or nothing at all.

namespace {

// A line of the capture: LAYOUT KEYS CODE LEFT RECORD...
struct captured_row {
    std::string layout;
    std::string keys;
    int code = 0;
    std::optional<int> left;
    std::vector<octdec::console_key_event> records;
};

std::vector<std::string_view> words_of(std::string_view line, char separator)
{
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t end = line.find(separator);
        if (end != 0) {
            words.push_back(line.substr(0, end));
        }
        line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
    }
    return words;
}

std::optional<std::uint32_t> number_of(std::string_view text, int base)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// d:VK:SCAN:CHAR:STATE or u:..., in hexadecimal.
std::optional<octdec::console_key_event> record_of(std::string_view text)
{
    constexpr int hexadecimal = 16;
    const std::vector<std::string_view> fields = words_of(text, ':');
    if (fields.size() != 5 || (fields[0] != "d" && fields[0] != "u")) {
        return std::nullopt;
    }
    const auto key = number_of(fields[1], hexadecimal);
    const auto character = number_of(fields[3], hexadecimal);
    const auto state = number_of(fields[4], hexadecimal);
    if (!key || !number_of(fields[2], hexadecimal) || !character || !state) {
        return std::nullopt;
    }
    return octdec::console_key_event{fields[0] == "d", static_cast<std::uint16_t>(*key),
                                     static_cast<char16_t>(*character), *state};
}

std::string read_file(const char* path)
{
    std::string text;
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): closed below, on the only way out
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return text;
    }
    int byte = 0;
    while ((byte = std::fgetc(file)) != EOF) {
        text.push_back(static_cast<char>(byte));
    }
    (void)std::fclose(file); // NOLINT(cppcoreguidelines-owning-memory)
    return text;
}

// The rows; a line that cannot be read fails the test that reads it.
std::vector<captured_row> read_capture()
{
    constexpr int hexadecimal = 16;
    constexpr int decimal = 10;
    std::vector<captured_row> rows;
    const std::string text = read_file(OCTDEC_CAPTURED_RECORDS);
    for (std::string_view line : words_of(text, '\n')) {
        // A checkout with Windows line ends (CRLF) reads the same.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const std::vector<std::string_view> words = words_of(line, ' ');
        captured_row row;
        const auto code = words.size() >= 4 ? number_of(words[2], decimal) : std::nullopt;
        const auto left = words.size() >= 4 && words[3] != "-" ? number_of(words[3], hexadecimal) : std::nullopt;
        if (!code || (words[3] != "-" && !left)) {
            ADD_FAILURE() << "cannot read: " << line;
            continue;
        }
        row.layout = words[0];
        row.keys = words[1];
        row.code = static_cast<int>(*code);
        if (left) {
            row.left = static_cast<int>(*left);
        }
        for (std::size_t index = 4; index < words.size(); ++index) {
            const auto record = record_of(words[index]);
            if (!record) {
                ADD_FAILURE() << "cannot read record " << words[index] << " of: " << line;
                break;
            }
            row.records.push_back(*record);
        }
        rows.push_back(row);
    }
    return rows;
}

const std::vector<captured_row>& capture()
{
    static const std::vector<captured_row> rows = read_capture();
    return rows;
}

struct wait_end {
    std::size_t records_read = 0; // up to and with the one that ended it
    std::optional<int> code;      // none when the records did not end it
};

// What a reader with a state of its own makes of the records from `first` on.
wait_end wait_over(const std::vector<octdec::console_key_event>& records, std::size_t first)
{
    octdec::console_key_state state;
    for (std::size_t index = first; index < records.size(); ++index) {
        const octdec::console_key_result result = octdec::map_console_key(state, records[index]);
        if (result.ends_wait) {
            return {index + 1, result.code};
        }
    }
    return {records.size(), std::nullopt};
}

TEST(CapturedRecords, CoverEveryLayout)
{
    for (const std::string_view layout : {"us", "de", "fr"}) {
        // Not std::ranges::count_if, which libc++ 14 lacks.
        const auto& rows_captured = capture();
        const auto rows = std::count_if(rows_captured.begin(), rows_captured.end(),
                                        [layout](const captured_row& row) { return row.layout == layout; });
        EXPECT_GE(rows, 25) << layout << " in " << OCTDEC_CAPTURED_RECORDS;
    }
}

// The wait ends with the key table's code; the next reader, from the record
// after the one that ended it, gets the character typed after the key where
// there was one, and nothing at all where there was none (a release left
// behind must not be taken for a key).
TEST(CapturedRecords, GiveTheKeyTablesCodeAndLeaveTheRestForTheNextReader)
{
    for (const captured_row& row : capture()) {
        SCOPED_TRACE(row.layout + " " + row.keys);
        const wait_end first = wait_over(row.records, 0);
        if (!first.code) {
            ADD_FAILURE() << "the wait does not end";
            continue;
        }
        EXPECT_EQ(*first.code, row.code);
        const wait_end next = wait_over(row.records, first.records_read);
        EXPECT_EQ(next.code, row.left);
    }
}

} // namespace
