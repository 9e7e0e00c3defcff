// SPDX-License-Identifier: MIT
// Which form of the kernels runs: the vector kernels where the compiler can
// emit them and the processor runs them, else the portable scalar ones. Each
// vector kernel gives the same bits as its scalar twin.
#pragma once

// Set where the kernels' AVX2 forms are compiled (x86-64, GCC or Clang, as
// functions with their own target attribute; the rest of the code stays
// baseline x86-64). Everything that tests for AVX2 at compile time tests this.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PINKGEN_AVX2_KERNELS 1
#endif

// True when the AVX2 kernels run: they are compiled, the processor has AVX2
// and the tests have not asked for the scalar forms (kernel_testing.h).
bool cpu_use_avx2_kernels();
