// SPDX-License-Identifier: MIT
// The literal transform, the oracle of the fast one: the interface of
// real_fft.h, in namespace literal so that tests can run both side by side.
#pragma once

#include <cstdint>

namespace literal {

int real_fft(double* data, std::int32_t log2_size, double* sine_table, int inverse);
std::int32_t bit_reverse(std::int32_t index, std::int32_t bits);
int real_fft_split(double* data, const double* sine_table, std::int32_t half_size, int inverse);

} // namespace literal
