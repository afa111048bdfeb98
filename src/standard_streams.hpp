#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace octdec {

// Sets up the process for the two streams before either is used. Writing to
// standard output fails silently: a reader that has gone away must not end
// the process.
void prepare_standard_streams() noexcept;

// Writes all of `text` at once, unbuffered, in text mode (on Windows each
// line feed goes out as CR LF); errors are ignored.
void write_standard_output(std::string_view text) noexcept;

// Reads what standard input has next: the byte count, 0 at its end, or a
// negative number on an error (a closed stream, say).
std::ptrdiff_t read_standard_input(std::span<char> buffer) noexcept;

// Gives back `count` bytes that were read but not used, where standard input
// can seek (a regular file), so that whatever reads it next starts right
// after the word. Elsewhere nothing can be given back.
void leave_unread(std::size_t count) noexcept;

} // namespace octdec
