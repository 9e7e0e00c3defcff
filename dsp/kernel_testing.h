// SPDX-License-Identifier: MIT
// What the tests and the benchmarks need of the kernels beyond their
// interface: the families this processor runs, the entry points with the
// family given, the plain loops they must match, and how much the vector
// forms did.
#pragma once

#include "cpu_features.h"
#include "sample_conversion.h"

#include <cstdint>

// The families this program runs on this processor, best first, the chosen
// one among them and the scalar one last: how many, and each one.
int cpu_kernel_family_count();
const KernelFamily& cpu_runnable_kernel_family(int index);

// The entry points of real_fft.h, square_sum.h, sample_conversion.h and
// random_source.h with the family given; the others run
// cpu_kernel_family().
int real_fft(const KernelFamily& family, double* data, std::int32_t log2_size, double* sine_table, int inverse);
[[nodiscard]] int real_fft_inverse_band(const KernelFamily& family, double* data, std::int32_t log2_size,
                                        double* sine_table, std::int32_t first_bin, std::int32_t last_bin);
int real_fft_split(const KernelFamily& family, double* data, const double* sine_table, std::int32_t half_size,
                   int inverse);
double square_sum(const KernelFamily& family, const double* x, std::int32_t count);
SampleTotals convert_to_samples(const KernelFamily& family, const double* x, double gain, std::int16_t* samples,
                                std::int32_t count);
void white_noise_fill(const KernelFamily& family, double* values, int count);

// square_sum as one rounding after another, with no blocks.
double square_sum_sequential(const double* x, std::int32_t count);

// The values that the vector forms of square_sum, convert_to_samples and
// white_noise_fill have handled since the process started.
std::int64_t square_sum_vector_values();
std::int64_t conversion_vector_values();
std::int64_t noise_vector_values();
