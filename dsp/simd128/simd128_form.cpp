// SPDX-License-Identifier: MIT
// The SIMD form of the WebAssembly program runs the SIMD128 family, its
// noise the plain loop (the compiler's vector form of it measured no
// faster under node): the loader chose the form where the engine runs
// WebAssembly SIMD.
#include "cpu_features.h"
#include "kernel_form.h"
#include "noise_kernels.h"
#include "segment_kernels.h"

namespace real_fft_steps {
extern const FftKernels SIMD128_FFT_FORWARD, SIMD128_FFT_INVERSE;
}
extern const SegmentKernels SIMD128_SEGMENT;

namespace {
constexpr NoiseKernels PLAIN_NOISE = {nullptr};
constexpr KernelFamily SIMD128 = {"simd128", &real_fft_steps::SIMD128_FFT_FORWARD,
                                  &real_fft_steps::SIMD128_FFT_INVERSE, &SIMD128_SEGMENT, &PLAIN_NOISE};
} // namespace

const KernelForm KERNEL_FORM = {&SIMD128};
