#include "standard_streams.hpp"

#include <algorithm>
#include <array>
#include <windows.h>

namespace octdec {
namespace {

// Text mode ends the input of a file or pipe at a Ctrl-Z; the console's own
// reads already end it at a Ctrl-Z typed at the start of a line.
constexpr char end_of_text = 0x1A;
bool text_ended = false;

// Large enough for either message with each line feed doubled.
constexpr std::size_t output_chunk_size = 128;

bool write_all(HANDLE output, const char* bytes, std::size_t count) noexcept
{
    while (count > 0) {
        DWORD written = 0;
        if (WriteFile(output, bytes, static_cast<DWORD>(count), &written, nullptr) == FALSE || written == 0) {
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

} // namespace

// Nothing to do: on Windows a write to a pipe without a reader only fails.
void prepare_standard_streams() noexcept {}

void write_standard_output(std::string_view text) noexcept
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE) {
        return;
    }
    std::array<char, output_chunk_size> chunk{};
    while (!text.empty()) {
        std::size_t filled = 0;
        std::size_t taken = 0;
        while (taken < text.size() && filled + 2 <= chunk.size()) {
            if (text[taken] == '\n') {
                chunk[filled++] = '\r';
            }
            chunk[filled++] = text[taken++];
        }
        if (!write_all(output, chunk.data(), filled)) {
            return;
        }
        text.remove_prefix(taken);
    }
}

std::ptrdiff_t read_standard_input(std::span<char> buffer) noexcept
{
    if (text_ended) {
        return 0;
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return -1;
    }
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
    DWORD count = 0;
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const bool read = ReadFile(input, buffer.data(), wanted, &count, nullptr) != FALSE;
        // Ctrl-C on the console cuts the read short; the default handling of
        // the interrupt is ending the process meanwhile, so wait for it in
        // the next read rather than go on with no word.
        if (count == 0 && GetLastError() == ERROR_OPERATION_ABORTED) {
            continue;
        }
        if (!read) {
            // The writer closed its end of the pipe: the end of the input.
            return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
        }
        break;
    }
    const DWORD type = GetFileType(input);
    if (type == FILE_TYPE_CHAR) {
        return count;
    }
    const std::span<char> filled = buffer.first(count);
    const auto text_end = std::find(filled.begin(), filled.end(), end_of_text);
    if (text_end == filled.end()) {
        return count;
    }
    text_ended = true;
    const auto kept = static_cast<std::size_t>(text_end - filled.begin());
    if (type == FILE_TYPE_DISK) {
        // The Ctrl-Z and what follows it stay unread.
        LARGE_INTEGER back{};
        back.QuadPart = -static_cast<LONGLONG>(count - kept);
        SetFilePointerEx(input, back, nullptr, FILE_CURRENT);
    }
    return static_cast<std::ptrdiff_t>(kept);
}

void leave_unread(std::size_t count) noexcept
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (count == 0 || GetFileType(input) != FILE_TYPE_DISK) {
        return;
    }
    LARGE_INTEGER back{};
    back.QuadPart = -static_cast<LONGLONG>(count);
    SetFilePointerEx(input, back, nullptr, FILE_CURRENT);
}

} // namespace octdec
