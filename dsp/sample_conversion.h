// SPDX-License-Identifier: MIT
// Scaled doubles to 16-bit samples, with the totals of the stored samples.
#pragma once

#include <cstdint>

// Truncates toward zero to 64 bits, then keeps the low 16 bits: wraps, never
// saturates. |t| must be below 2^63.
inline std::int16_t to_sample(double t)
{
    return static_cast<std::int16_t>(static_cast<std::int64_t>(t));
}

// The totals of stored samples, kept as whole numbers: every s^2 is at most
// 2^30, so for up to 2^23 samples the sums stay below 2^53 and are exactly
// what doubles would reach in rising order. Min and max start outside the
// 16-bit range, so the first sample replaces both.
struct SampleTotals {
    std::int64_t sum = 0;
    std::int64_t sumsq = 0;
    std::int32_t min = 65536;
    std::int32_t max = -65536;
};

// samples[j] = to_sample(gain * x[j]) for j = 0 .. count - 1 (count at most
// 2^23), each product rounded to double, with the totals of what is stored.
SampleTotals convert_to_samples(const double* x, double gain, std::int16_t* samples, std::int32_t count);
