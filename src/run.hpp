#pragma once

namespace octdec {

// One conversion: prompt, read the first word of standard input, write its
// base-8 value in base 10, wait for a key. Returns the key's code, or -1.
int run() noexcept;

// The process exit status for a key code: the code itself, or 255 for -1.
constexpr int exit_status(int key_code) noexcept
{
    constexpr int unsigned_byte = 0xFF;
    return key_code & unsigned_byte;
}

} // namespace octdec
