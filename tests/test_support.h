// SPDX-License-Identifier: MIT
// What several tests need: exact comparison of doubles, reproducible
// fixtures, and the header of the program's file.
#pragma once

#include <cstdint>
#include <string>

#include "cpu_features.h"
#include "double_bits.h"
#include "kernel_testing.h"

// A double's bit pattern: exact results are compared as these.
constexpr std::uint64_t bits(double value)
{
    return double_bits(value);
}

// A fixed 64-bit linear congruential generator: reproducible fixtures with
// no symmetry. Each call steps `seed` and returns its top 53 bits.
inline std::uint64_t next_random(std::uint64_t& seed)
{
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return seed >> 11;
}

// Uniform in [-1, 1), one value per call.
inline double next_uniform(std::uint64_t& seed)
{
    return static_cast<double>(next_random(seed)) * 0x1p-52 - 1.0;
}

// `count` uniform values in [-1, 1) from `seed`.
inline void fill_uniform(double* x, int count, std::uint64_t seed)
{
    for (int i = 0; i < count; ++i)
        x[i] = next_uniform(seed);
}

// `check(family)` once with each kernel family that the processor runs,
// best first and the scalar one last.
template <class Check>
void for_each_kernel_family(Check check)
{
    for (int family = 0; family < cpu_kernel_family_count(); ++family)
        check(cpu_runnable_kernel_family(family));
}

// True where the vector kernels are compiled and the processor has AVX2,
// asked of the processor itself rather than of the kernels' own check; or
// in the SIMD form of the WebAssembly tests, which the engine could not
// have compiled without SIMD.
inline bool processor_runs_vector_kernels()
{
#ifdef PINKGEN_AVX2_KERNELS
    return __builtin_cpu_supports("avx2");
#elif defined(PINKGEN_SIMD128_KERNELS)
    return true;
#else
    return false;
#endif
}

// The names of the families that the build has and the processor runs,
// best first, asked of the processor itself: what the tests expect
// for_each_kernel_family to go through.
inline std::string expected_kernel_families()
{
    std::string names;
#ifdef PINKGEN_AVX512_KERNELS
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        names += "avx512 ";
#endif
#ifdef PINKGEN_AVX2_KERNELS
    if (__builtin_cpu_supports("avx2"))
        names += "avx2 ";
#endif
#ifdef PINKGEN_SIMD128_KERNELS
    names += "simd128 ";
#endif
    return names + "scalar";
}

// The 44 header bytes of the program's file, worked out by hand.
inline constexpr unsigned char RUN_HEADER_BYTES[44] = {
    0x52, 0x49, 0x46, 0x46, 0x24, 0x11, 0x2B, 0x02, 0x57, 0x41, 0x56, 0x45,  // "RIFF" 36376868 "WAVE"
    0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,  // "fmt " 16, PCM, mono
    0x44, 0xAC, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00,  // 44100, 88200, 2, 16
    0x64, 0x61, 0x74, 0x61, 0x00, 0x11, 0x2B, 0x02};                         // "data" 36376832
