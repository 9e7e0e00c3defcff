// The literal transform, the oracle of the fast one (same interface as real_fft.h).
#pragma once

#include <cstdint>

#ifndef LITERAL_FFT_GLOBAL_NAMES
namespace literal {
#endif

int real_fft(double* data, std::int32_t log2_size, double* sine_table, int inverse);
std::int32_t bit_reverse(std::int32_t index, std::int32_t bits);
int real_fft_split(double* data, const double* sine_table, std::int32_t half_size, int inverse);

#ifndef LITERAL_FFT_GLOBAL_NAMES
} // namespace literal
#endif
