#pragma once

namespace octdec {

// One conversion: prompt, read the first word of standard input, write its
// base-8 value in base 10, wait for a key. Returns the key's code, or -1.
int run() noexcept;

} // namespace octdec
