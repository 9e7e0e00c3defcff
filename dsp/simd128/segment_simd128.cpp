// SPDX-License-Identifier: MIT
// The SIMD128 family's segment kernels (segment_kernels.h): the sum of
// squares a block at a time and the conversion to 16 bits, 16 values a
// turn. Compiled with -msimd128 into the SIMD form of the WebAssembly
// program only. Every function has internal linkage: the file exports its
// row of kernels and nothing else.
#include "segment_kernels.h"

#include <wasm_simd128.h>

namespace {

// The block's terms rounded to the grid, four sums of two lanes each, and
// the checks that make the sum exact (square_sum.cpp).
bool square_block(const double* x, const SquareGrid& grid, double energy, double* result)
{
    const v128_t magic = wasm_f64x2_splat(grid.magic);
    const v128_t term_limit = wasm_f64x2_splat(grid.term_limit);
    const v128_t half_u = wasm_f64x2_splat(grid.half_u);
    v128_t total[4] = {wasm_f64x2_splat(0.0), wasm_f64x2_splat(0.0), wasm_f64x2_splat(0.0), wasm_f64x2_splat(0.0)};
    v128_t below = wasm_i64x2_splat(-1);
    v128_t tie = wasm_i64x2_splat(0);
    for (std::int32_t j = 0; j < SQUARE_BLOCK; j += 8)
        for (int lane = 0; lane < 4; ++lane) {
            const v128_t a = wasm_v128_load(x + j + 2 * lane);
            const v128_t p = wasm_f64x2_mul(a, a);
            const v128_t rounded = wasm_f64x2_sub(wasm_f64x2_add(p, magic), magic);
            const v128_t rest = wasm_f64x2_abs(wasm_f64x2_sub(p, rounded));
            // Below the limit (false for a NaN), and not a tie.
            below = wasm_v128_and(below, wasm_f64x2_lt(p, term_limit));
            tie = wasm_v128_or(tie, wasm_f64x2_eq(rest, half_u));
            total[lane] = wasm_f64x2_add(total[lane], rounded);
        }
    if (!wasm_i64x2_all_true(below) || wasm_v128_any_true(tie))
        return false;
    const v128_t sum = wasm_f64x2_add(wasm_f64x2_add(total[0], total[1]), wasm_f64x2_add(total[2], total[3]));
    const double lanes[2] = {wasm_f64x2_extract_lane(sum, 0), wasm_f64x2_extract_lane(sum, 1)};
    return add_block_lanes(energy, lanes, 2, grid, result);
}

// Eight scaled values truncated to 32 bits, in order: where they lie within
// 32 bits (`inside`, false for a NaN) the low 16 bits of each are what the
// truncation to 64 bits keeps.
inline v128_t truncated_eight(const double* x, v128_t g, v128_t& inside)
{
    const v128_t limit = wasm_f64x2_splat(2147483648.0);
    v128_t quarter[4];
    for (int q = 0; q < 4; ++q) {
        const v128_t t = wasm_f64x2_mul(g, wasm_v128_load(x + 2 * q));
        inside = wasm_v128_and(inside, wasm_f64x2_lt(wasm_f64x2_abs(t), limit));
        quarter[q] = wasm_i32x4_trunc_sat_f64x2_zero(t);
    }
    const v128_t low = wasm_i32x4_shuffle(quarter[0], quarter[1], 0, 1, 4, 5);
    const v128_t high = wasm_i32x4_shuffle(quarter[2], quarter[3], 0, 1, 4, 5);
    // The low 16 bits of each 32-bit value, sign-extended: the narrowing
    // then saturates nothing, a wrap as the scalar conversion's.
    return wasm_i16x8_narrow_i32x4(wasm_i32x4_shr(wasm_i32x4_shl(low, 16), 16),
                                   wasm_i32x4_shr(wasm_i32x4_shl(high, 16), 16));
}

std::int32_t convert(const double* x, double gain, std::int16_t* samples, std::int32_t count, SampleTotals& totals)
{
    const v128_t g = wasm_f64x2_splat(gain);
    const v128_t ones = wasm_i16x8_splat(1);
    v128_t sum = wasm_i64x2_splat(0);  // two 64-bit lanes
    v128_t sumsq = wasm_i64x2_splat(0);
    v128_t low = wasm_i16x8_splat(32767);
    v128_t high = wasm_i16x8_splat(-32768);
    v128_t inside = wasm_i64x2_splat(-1);
    std::int32_t j = 0;
    for (; j + 16 <= count; j += 16)
        for (int half = 0; half < 2; ++half) {
            const v128_t s = truncated_eight(x + j + 8 * half, g, inside);
            wasm_v128_store(samples + j + 8 * half, s);
            low = wasm_i16x8_min(low, s);
            high = wasm_i16x8_max(high, s);
            // Pairs of samples: s0 s0 + s1 s1 is at most 2^31, so it is
            // widened unsigned; s0 + s1 is widened with its sign.
            const v128_t squares = wasm_i32x4_dot_i16x8(s, s);
            const v128_t pairs = wasm_i32x4_dot_i16x8(s, ones);
            sumsq = wasm_i64x2_add(sumsq, wasm_u64x2_extend_low_u32x4(squares));
            sumsq = wasm_i64x2_add(sumsq, wasm_u64x2_extend_high_u32x4(squares));
            sum = wasm_i64x2_add(sum, wasm_i64x2_extend_low_i32x4(pairs));
            sum = wasm_i64x2_add(sum, wasm_i64x2_extend_high_i32x4(pairs));
        }
    if (!wasm_i64x2_all_true(inside))
        return 0;
    alignas(16) std::int64_t sums[2], squares[2];
    alignas(16) std::int16_t lows[8], highs[8];
    wasm_v128_store(sums, sum);
    wasm_v128_store(squares, sumsq);
    wasm_v128_store(lows, low);
    wasm_v128_store(highs, high);
    add_lane_totals(sums, squares, 2, lows, highs, 8, j > 0, totals);
    return j;
}

} // namespace

extern const SegmentKernels SIMD128_SEGMENT = {square_block, convert};
