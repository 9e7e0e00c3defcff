// SPDX-License-Identifier: MIT
// A family's kernel for the batch noise (white_noise_fill.cpp): the values
// of one chunk from the three stages' states, read from their cycle tables.
// The loop is written once, here, and each family's file compiles its own
// copy with its own flags, which the compiler vectorises. Its draws and
// their sums are integers, exact in any order, and each value is one
// conversion and one product, as in the step-by-step form, so every family
// gives the same doubles. Private to dsp/.
#pragma once

#include "random_stages.h"

#include <cstdint>

// `values` values into `out`, value v from the states x[t], y[t] and z[t]
// of its draws t = 10 v .. 10 v + 9; `draws` holds 10 `values` draws.
using NoiseChunk = void (*)(const std::uint16_t* x, const std::uint16_t* y, const std::uint16_t* z, int values,
                            std::int32_t* draws, double* out);

// The kernels of a family; `chunk` null where the plain loop does the work.
struct NoiseKernels {
    NoiseChunk chunk;
};

static inline void noise_chunk(const std::uint16_t* x, const std::uint16_t* y, const std::uint16_t* z, int values,
                               std::int32_t* draws, double* out)
{
    const int steps = values * DRAWS_PER_VALUE;
    for (int t = 0; t < steps; ++t)
        draws[t] = centred_draw(combine(x[t], y[t], z[t]));
    for (int v = 0; v < values; ++v) {
        std::int32_t sum = 0;
        for (int d = 0; d < DRAWS_PER_VALUE; ++d)
            sum += draws[DRAWS_PER_VALUE * v + d];
        out[v] = static_cast<double>(sum) * NOISE_SCALE;
    }
}
