// SPDX-License-Identifier: MIT
// The table of kernel families. Adding a family is its files and a row of
// FAMILIES, with the processor checks that say it runs and that it is the
// faster choice.
#include "cpu_features.h"

#include "kernel_testing.h"
#include "noise_kernels.h"
#include "segment_kernels.h"

#ifdef PINKGEN_AVX2_KERNELS
#include <cpuid.h>
#endif

namespace real_fft_steps {
extern const FftKernels SCALAR_FFT_FORWARD, SCALAR_FFT_INVERSE;
#ifdef PINKGEN_AVX2_KERNELS
extern const FftKernels AVX2_FFT_FORWARD, AVX2_FFT_INVERSE;
#endif
#ifdef PINKGEN_AVX512_KERNELS
extern const FftKernels AVX512_FFT_FORWARD, AVX512_FFT_INVERSE;
#endif
#ifdef PINKGEN_SIMD128_KERNELS
extern const FftKernels SIMD128_FFT_FORWARD, SIMD128_FFT_INVERSE;
#endif
} // namespace real_fft_steps

#ifdef PINKGEN_AVX2_KERNELS
extern const SegmentKernels AVX2_SEGMENT;
extern const NoiseKernels AVX2_NOISE;
#endif
#ifdef PINKGEN_AVX512_KERNELS
extern const SegmentKernels AVX512_SEGMENT;
extern const NoiseKernels AVX512_NOISE;
#endif
#ifdef PINKGEN_SIMD128_KERNELS
extern const SegmentKernels SIMD128_SEGMENT;
#endif

namespace {

using namespace real_fft_steps;

// The scalar family's segment passes and noise are the plain loops, as is
// the SIMD128 family's noise (the compiler's vector form of the loop
// measured no faster under node).
constexpr SegmentKernels SCALAR_SEGMENT = {nullptr, nullptr};
constexpr NoiseKernels PLAIN_NOISE = {nullptr};
constexpr KernelFamily SCALAR = {&SCALAR_FFT_FORWARD, &SCALAR_FFT_INVERSE, &SCALAR_SEGMENT, &PLAIN_NOISE};

#ifdef PINKGEN_AVX2_KERNELS
bool processor_has_avx2()
{
    return __builtin_cpu_supports("avx2");
}
#endif

#ifdef PINKGEN_AVX512_KERNELS
bool processor_has_avx512()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}

// The AVX-512 family is chosen where it measured faster than the AVX2
// family: on AMD's processors of family 1Ah (Zen 5) and later, whose
// floating-point units are 512 bits wide. Elsewhere (Zen 4 splits each
// 512-bit operation in two halves; Intel's processors differ in their
// 512-bit units and clocks) the AVX2 family stays the choice, and the
// AVX-512 family runs only when a test or a benchmark asks for it.
bool avx512_measured_faster()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return false;
    const bool amd = ebx == 0x68747541u && edx == 0x69746e65u && ecx == 0x444d4163u;  // "AuthenticAMD"
    if (!amd || !__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const unsigned base_family = eax >> 8 & 0xFu;
    const unsigned family = base_family == 0xFu ? base_family + (eax >> 20 & 0xFFu) : base_family;
    return family >= 0x1Au;
}
#endif

// The families the build has, best first, the scalar one last: `runs`
// says that the processor runs a family (null: every processor), and
// `chosen` that it is the one to run where it runs (null: yes).
struct Candidate {
    const char* name;
    KernelFamily family;
    bool (*runs)();
    bool (*chosen)();
};
constexpr Candidate FAMILIES[] = {
#ifdef PINKGEN_AVX512_KERNELS
    {"avx512", {&AVX512_FFT_FORWARD, &AVX512_FFT_INVERSE, &AVX512_SEGMENT, &AVX512_NOISE}, processor_has_avx512,
     avx512_measured_faster},
#endif
#ifdef PINKGEN_AVX2_KERNELS
    {"avx2", {&AVX2_FFT_FORWARD, &AVX2_FFT_INVERSE, &AVX2_SEGMENT, &AVX2_NOISE}, processor_has_avx2, nullptr},
#endif
#ifdef PINKGEN_SIMD128_KERNELS
    {"simd128", {&SIMD128_FFT_FORWARD, &SIMD128_FFT_INVERSE, &SIMD128_SEGMENT, &PLAIN_NOISE}, nullptr, nullptr},
#endif
    {"scalar", SCALAR, nullptr, nullptr},
};
constexpr int FAMILY_COUNT = static_cast<int>(sizeof(FAMILIES) / sizeof(FAMILIES[0]));

bool runs(const Candidate& candidate)
{
    return candidate.runs == nullptr || candidate.runs();
}

const KernelFamily& best_family()
{
    for (const Candidate& candidate : FAMILIES)
        if (runs(candidate) && (candidate.chosen == nullptr || candidate.chosen()))
            return candidate.family;
    return SCALAR;
}

// The families this processor runs, best first: indices into FAMILIES.
struct Runnable {
    int of[FAMILY_COUNT];
    int count;
};

Runnable runnable_families()
{
    Runnable runnable {};
    for (int i = 0; i < FAMILY_COUNT; ++i)
        if (runs(FAMILIES[i]))
            runnable.of[runnable.count++] = i;
    return runnable;
}

const Runnable& runnable()
{
    static const Runnable families = runnable_families();
    return families;
}

// The family a test asked for, or null.
const KernelFamily* forced;

} // namespace

const KernelFamily& cpu_kernel_family()
{
    static const KernelFamily& best = best_family();
    return forced ? *forced : best;
}

void cpu_force_scalar_kernels(bool scalar)
{
    forced = scalar ? &SCALAR : nullptr;
}

int cpu_kernel_family_count()
{
    return runnable().count;
}

const char* cpu_kernel_family_name(int index)
{
    return FAMILIES[runnable().of[index]].name;
}

void cpu_force_kernel_family(int index)
{
    forced = index < 0 ? nullptr : &FAMILIES[runnable().of[index]].family;
}
