// SPDX-License-Identifier: MIT
#include "pink_spectrum.h"

#include <cmath>

#include "random_source.h"
#include "real_fft.h"

void build_pink_weights(double* weights)
{
    // S is summed in rising k: the order fixes its last bits.
    double sum = 0.0;
    weights[0] = 0.0;
    for (std::int32_t k = 1; k <= BIN_COUNT; ++k) {
        weights[k] = 1.0 / std::sqrt(static_cast<double>(k));
        sum = sum + weights[k];
    }
    // g = n / (2 S) makes the weights of bins 1 .. n/2 average 1.
    const double gain = static_cast<double>(FFT_SIZE) / (sum + sum);
    for (std::int32_t k = 1; k <= BIN_COUNT; ++k)
        weights[k] = gain * weights[k];
}

void build_pink_spectrum(double* master, double* weights, double* sine_table)
{
    build_pink_weights(weights);
    white_noise_fill(master, FFT_SIZE);
    real_fft(master, FFT_LOG2_SIZE, sine_table, 0);
    // Bin 0 takes w[0] = 0: no segment has a DC component.
    for (std::int32_t k = 0; k <= BIN_COUNT; ++k) {
        master[2 * k] = weights[k] * master[2 * k];
        master[2 * k + 1] = weights[k] * master[2 * k + 1];
    }
}
