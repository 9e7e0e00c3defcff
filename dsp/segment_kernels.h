// SPDX-License-Identifier: MIT
// A family's kernels for a segment's two passes over its samples, the
// exact sum of squares (square_sum.cpp) and the conversion to 16 bits
// (sample_conversion.cpp), as a row of function pointers, each null where
// the family has no such kernel and the plain loop does the work; a family
// with them lives in files of its own (avx2/segment_avx2.cpp), and
// cpu_features.cpp chooses the family. Private to dsp/.
#pragma once

#include "sample_conversion.h"

#include <cstdint>

// Terms per block of the blocked sum of squares.
constexpr std::int32_t SQUARE_BLOCK = 1024;

// The rounding grid of a block of the sum of squares that starts from an
// energy E in the binade [2^(e-1), 2^e): u = ulp(E) = 2^(e-53).
struct SquareGrid {
    double magic;       // 1.5 * 2^52 u: (p + magic) - magic rounds p to a multiple of u
    double term_limit;  // 2^51 u: the terms must stay below it
    double half_u;      // u/2: a rest of this size is a tie
    double binade_end;  // 2^e: the block's sum must stay below it
};

// A conversion kernel's lane totals onto `totals`: `lanes` sums and sums of
// squares, and where it converted any value (`converted`), the minimum and
// maximum of each of its `samples` sample lanes. Static, so that each
// family's file compiles its own copy.
static inline void add_lane_totals(const std::int64_t* sums, const std::int64_t* squares, int lanes,
                                   const std::int16_t* lows, const std::int16_t* highs, int samples, bool converted,
                                   SampleTotals& totals)
{
    for (int i = 0; i < lanes; ++i) {
        totals.sum += sums[i];
        totals.sumsq += squares[i];
    }
    // Over no value at all the start values stay, outside the 16-bit range.
    if (converted)
        for (int i = 0; i < samples; ++i) {
            totals.min = lows[i] < totals.min ? lows[i] : totals.min;
            totals.max = highs[i] > totals.max ? highs[i] : totals.max;
        }
}

// A square-sum kernel's block onto `energy`: the `count` lanes of its
// rounded terms' sums, added in order. Each partial sum is a multiple of u,
// exact while below the binade's end; a sum that reaches it fails the block
// (its terms are not negative, so no later rounding brings it back).
static inline bool add_block_lanes(double energy, const double* lanes, int count, const SquareGrid& grid,
                                   double* result)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += lanes[i];
    const double candidate = energy + sum;
    if (!(candidate < grid.binade_end))
        return false;
    *result = candidate;
    return true;
}

struct SegmentKernels {
    // One block of SQUARE_BLOCK terms x[j]^2 onto `energy`, each term
    // rounded to the grid and the roundings summed in any order: false
    // when a term is a tie or not below the limit, or the sum leaves the
    // binade, and then the block must be summed one term after another.
    bool (*square_block)(const double* x, const SquareGrid& grid, double energy, double* result);

    // samples[j] = to_sample(gain * x[j]) for the first multiple of 16 (of
    // 32 in the AVX-512 family) of the `count` values, their totals added to `totals`; returns how many
    // it converted, or 0 (totals untouched) when a scaled value fell
    // outside 32 bits.
    std::int32_t (*convert)(const double* x, double gain, std::int16_t* samples, std::int32_t count,
                            SampleTotals& totals);
};
