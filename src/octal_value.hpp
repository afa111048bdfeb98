#pragma once

#include <cstdint>
#include <string_view>

namespace octdec {

// Base-8 positional value of a token. Nothing is validated: every byte adds
// its signed 8-bit code minus '0', so 8, 9, letters and signs still count.
// The arithmetic wraps modulo 2^32; it is done unsigned so that overflow is
// defined, and the result is read back as a two's-complement number.
constexpr std::int32_t octal_value(std::string_view token) noexcept
{
    constexpr std::uint32_t radix = 8;
    constexpr std::uint32_t digit_offset = '0';
    std::uint32_t value = 0;
    for (const char byte : token) {
        // Bytes 128..255 count as -128..-1: their code minus 256, modulo 2^32.
        const std::uint32_t code = static_cast<unsigned char>(byte);
        const std::uint32_t signed_code = code >= 0x80U ? code - 0x100U : code;
        value = value * radix + signed_code - digit_offset;
    }
    // Well defined since C++20: conversion to a signed type is modular.
    return static_cast<std::int32_t>(value);
}

} // namespace octdec
