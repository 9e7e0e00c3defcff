// SPDX-License-Identifier: MIT
// dsp's interface with the literal kernels: the literal transform and the
// random source stepped one value at a time. Linked instead of dsp, it makes
// pinkgen_literal, the whole run to time the fast kernels against.
#include <algorithm>

#include "literal_fft.h"
#include "random_source.h"
#include "real_fft.h"

int real_fft(double* data, std::int32_t log2_size, double* sine_table, int inverse)
{
    return literal::real_fft(data, log2_size, sine_table, inverse);
}

std::int32_t bit_reverse(std::int32_t index, std::int32_t bits)
{
    return literal::bit_reverse(index, bits);
}

// The literal transform keeps no tables besides the caller's sine table.
RealFftStorage real_fft_storage()
{
    return {nullptr, 0};
}

int real_fft_split(double* data, const double* sine_table, std::int32_t half_size, int inverse)
{
    return literal::real_fft_split(data, sine_table, half_size, inverse);
}

void white_noise_fill(double* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = white_noise_value();
}

// The literal transform does all the work of any inverse. The bins outside
// the range may hold anything, so they are set to +0 first: the spectrum
// that the fast form transforms without reading them.
int real_fft_inverse_band(double* data, std::int32_t log2_size, double* sine_table, std::int32_t first_bin,
                          std::int32_t last_bin)
{
    if (first_bin < 0 || last_bin < first_bin || log2_size < 2 || log2_size > 30 ||
        last_bin > (std::int32_t{1} << (log2_size - 1)))
        return -1;
    const std::int32_t bins = (std::int32_t{1} << (log2_size - 1)) + 1;
    std::fill(data, data + 2 * first_bin, 0.0);
    std::fill(data + 2 * (last_bin + 1), data + 2 * bins, 0.0);
    return literal::real_fft(data, log2_size, sine_table, 1);
}
