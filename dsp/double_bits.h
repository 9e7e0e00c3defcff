// SPDX-License-Identifier: MIT
// A double's bit pattern and back, as std::bit_cast gives them. Through the
// compilers' builtin, which std::bit_cast is made of, where the C++ library
// does not have std::bit_cast yet (libc++ 13, the WebAssembly build's).
#pragma once

#include <bit>
#include <cstdint>

constexpr std::uint64_t double_bits(double value)
{
#ifdef __cpp_lib_bit_cast
    return std::bit_cast<std::uint64_t>(value);
#else
    return __builtin_bit_cast(std::uint64_t, value);
#endif
}

constexpr double double_from_bits(std::uint64_t bits)
{
#ifdef __cpp_lib_bit_cast
    return std::bit_cast<double>(bits);
#else
    return __builtin_bit_cast(double, bits);
#endif
}
