// SPDX-License-Identifier: MIT
// What the tests and the benchmarks need of the kernels beyond their
// interface: any family the processor runs on demand, the plain loops they must match,
// and how much the vector forms did.
#pragma once

#include <cstdint>

// With `scalar` true every kernel runs its scalar form, so that tests and
// benchmarks can compare the two forms on one machine; false goes back to
// what the processor offers.
void cpu_force_scalar_kernels(bool scalar);

// The families this processor runs, the chosen one among them, best first
// and the scalar one last: how many, and each one's name ("avx512", "avx2",
// "scalar").
int cpu_kernel_family_count();
const char* cpu_kernel_family_name(int index);
// Every kernel runs family `index` of those, or, for -1, the chosen one.
void cpu_force_kernel_family(int index);

// square_sum as one rounding after another, with no blocks.
double square_sum_sequential(const double* x, std::int32_t count);

// The values that the vector forms of square_sum, convert_to_samples and
// white_noise_fill have handled since the process started.
std::int64_t square_sum_vector_values();
std::int64_t conversion_vector_values();
std::int64_t noise_vector_values();
