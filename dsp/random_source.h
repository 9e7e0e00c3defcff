// SPDX-License-Identifier: MIT
// The seeded random source of the white noise: three multiplicative
// congruential stages, combined by a wrapped 32-bit product.
//
// The state is one static record, in place before main starts and never
// reseeded, so every run draws the same sequence. Not reentrant.
#pragma once

#include <cstdint>

struct RandomState {
    std::int32_t x;   // stage 1: 171 x mod 30269
    std::int32_t y;   // stage 2: 172 y mod 30307
    std::int32_t z;   // stage 3: 170 z mod 30323
};

// The seeds, the state before the first draw of every run.
inline constexpr RandomState RANDOM_SEEDS = {1, 10000, 3000};

extern RandomState random_state;

// Advances the three stages once; returns x * y * z modulo 2^32, signed.
std::int32_t random_next();

// Ten draws of bits 16 to 30, centred on 16384 and summed, times 0.1.
double white_noise_value();

// Stores the next `count` white-noise values in `values`, the same values
// as `count` calls of white_noise_value, and leaves the state where they would.
void white_noise_fill(double* values, int count);
