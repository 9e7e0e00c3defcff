// SPDX-License-Identifier: MIT
// Which family of the kernels runs: a vector family where the compiler can
// emit it and the processor runs it, else the portable scalar one. Each
// kernel of a family gives the same bits as its scalar twin. This is the
// one place, outside the families' own files, that knows which families
// the build has.
#pragma once

// Set where the AVX2 and AVX-512 families are compiled (x86-64, GCC or
// Clang; their files alone are built with -mavx2, or with AVX-512F, DQ, BW
// and VL, the rest of the code stays baseline x86-64); the build's option
// PINKGEN_AVX512=OFF leaves the AVX-512 family out. A test may ask it which
// families the build has.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PINKGEN_AVX2_KERNELS 1
#ifndef PINKGEN_WITHOUT_AVX512_KERNELS
#define PINKGEN_AVX512_KERNELS 1
#endif
#endif

// Set where the SIMD128 family is compiled: the SIMD form of the
// WebAssembly program, whose files are all built with -msimd128. An engine
// without WebAssembly SIMD refuses such a module whole, so the family has
// no check of its own here: the program's loader chooses the form before
// the module is compiled, and the plain form holds no SIMD instruction.
#if defined(__wasm_simd128__)
#define PINKGEN_SIMD128_KERNELS 1
#endif

namespace real_fft_steps {
struct FftKernels;
}
struct SegmentKernels;
struct NoiseKernels;

// A family: its name ("avx512", "avx2", "simd128", "scalar") and its rows
// of kernels (fft_kernels.h, segment_kernels.h, noise_kernels.h).
struct KernelFamily {
    const char* name;
    const real_fft_steps::FftKernels* fft_forward;
    const real_fft_steps::FftKernels* fft_inverse;
    const SegmentKernels* segment;
    const NoiseKernels* noise;
};

// The scalar family, which every program holds.
extern const KernelFamily SCALAR_KERNELS;

// What the choice of a family knows of the processor: its vendor and
// family (with the extended family added), its feature bits, and whether
// the system saves the wide registers' state on a switch (XCR0).
struct ProcessorFacts {
    bool amd;
    unsigned family;
    bool avx2, avx512f, avx512dq, avx512bw, avx512vl;
    bool system_saves_ymm, system_saves_zmm;
};

// This processor's facts (none outside x86-64).
ProcessorFacts read_processor_facts();

// The family for a processor with these facts: the first the build has
// that the processor runs and that measured faster than the ones after it
// on such a processor.
const KernelFamily& kernel_family_for(const ProcessorFacts& facts);

// The family that runs: kernel_family_for this processor, or the one that
// the program's form holds (kernel_form.h). Asked once per call of a
// kernel's entry point, and passed from there as a value.
const KernelFamily& cpu_kernel_family();
