// The value rule against an independent model of it, on any bytes.
#include "fuzz_check.hpp"
#include "octal_value.hpp"
#include "octal_value_model.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view token;
    if (size > 0) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer hands out unsigned bytes
        token = std::string_view{reinterpret_cast<const char*>(data), size};
    }
    fuzz_check(octdec::octal_value(token) == octdec_test::place_value_model(token),
               "agrees with the place-value model");
    return 0;
}
