// SPDX-License-Identifier: MIT
// The table of kernel families. Adding a family is its files and a row of
// FAMILIES, with the processor check that says it runs.
#include "cpu_features.h"

#include "kernel_testing.h"
#include "segment_kernels.h"

namespace real_fft_steps {
extern const FftKernels SCALAR_FFT_FORWARD, SCALAR_FFT_INVERSE;
#ifdef PINKGEN_AVX2_KERNELS
extern const FftKernels AVX2_FFT_FORWARD, AVX2_FFT_INVERSE;
#endif
#ifdef PINKGEN_SIMD128_KERNELS
extern const FftKernels SIMD128_FFT_FORWARD, SIMD128_FFT_INVERSE;
#endif
} // namespace real_fft_steps

#ifdef PINKGEN_AVX2_KERNELS
extern const SegmentKernels AVX2_SEGMENT;
#endif
#ifdef PINKGEN_SIMD128_KERNELS
extern const SegmentKernels SIMD128_SEGMENT;
#endif

namespace {

using namespace real_fft_steps;

// The scalar family's segment passes are the plain loops.
constexpr SegmentKernels SCALAR_SEGMENT = {nullptr, nullptr};
constexpr KernelFamily SCALAR = {&SCALAR_FFT_FORWARD, &SCALAR_FFT_INVERSE, &SCALAR_SEGMENT};

#ifdef PINKGEN_AVX2_KERNELS
bool processor_has_avx2()
{
    return __builtin_cpu_supports("avx2");
}
#endif

// The vector families the build has, best first.
struct Candidate {
    KernelFamily family;
    bool (*runs)();
};
constexpr Candidate FAMILIES[] = {
#ifdef PINKGEN_AVX2_KERNELS
    {{&AVX2_FFT_FORWARD, &AVX2_FFT_INVERSE, &AVX2_SEGMENT}, processor_has_avx2},
#endif
#ifdef PINKGEN_SIMD128_KERNELS
    {{&SIMD128_FFT_FORWARD, &SIMD128_FFT_INVERSE, &SIMD128_SEGMENT}, nullptr},
#endif
    {SCALAR, nullptr},
};

const KernelFamily& best_family()
{
    for (const Candidate& candidate : FAMILIES)
        if (candidate.runs == nullptr || candidate.runs())
            return candidate.family;
    return SCALAR;
}

bool scalar_forced;

} // namespace

const KernelFamily& cpu_kernel_family()
{
    static const KernelFamily& best = best_family();
    return scalar_forced ? SCALAR : best;
}

void cpu_force_scalar_kernels(bool scalar)
{
    scalar_forced = scalar;
}
