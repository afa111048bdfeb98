#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace octdec {

// Writing to standard output fails silently, and a reader that has gone
// away must not end the process: broken-pipe signals are ignored from here on.
void ignore_broken_pipe() noexcept;

// Writes all of `text` at once, unbuffered; errors are ignored.
void write_standard_output(std::string_view text) noexcept;

// Reads what standard input has next: the byte count, 0 at its end, or a
// negative number on an error (a closed descriptor, say).
std::ptrdiff_t read_standard_input(std::span<char> buffer) noexcept;

// Gives back `count` bytes that were read but not used, where standard input
// can seek (a regular file), so that whatever reads it next starts right
// after the word. Elsewhere nothing can be given back.
void leave_unread(std::size_t count) noexcept;

} // namespace octdec
