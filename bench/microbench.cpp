// The program's two computations, each on its largest ordinary input.
#include "octal_value.hpp"
#include "terminal/keys/decode_key.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace {

// cppcheck-suppress constParameterCallback ; the benchmark library calls it
void octal_value_of_eleven_characters(benchmark::State& state)
{
    std::string_view token = "17777777777";
    while (state.KeepRunning()) {
        benchmark::DoNotOptimize(token);
        benchmark::DoNotOptimize(octdec::octal_value(token));
    }
}
BENCHMARK(octal_value_of_eleven_characters);

// cppcheck-suppress constParameterCallback ; the benchmark library calls it
void decode_ctrl_cursor_key(benchmark::State& state)
{
    constexpr std::array<std::uint8_t, 6> ctrl_up = {0x1B, '[', '1', ';', '5', 'A'};
    std::span<const std::uint8_t> bytes{ctrl_up};
    while (state.KeepRunning()) {
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(octdec::decode_key(bytes, true));
    }
}
BENCHMARK(decode_ctrl_cursor_key);

} // namespace
