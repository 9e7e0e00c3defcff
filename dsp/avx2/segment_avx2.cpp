// SPDX-License-Identifier: MIT
// The AVX2 family's segment kernels (segment_kernels.h): the sum of squares
// a block at a time and the conversion to 16 bits, 16 values a turn.
// Compiled with -mavx2 and without FMA, on x86-64 only; chosen at run time
// (cpu_features.cpp). Every function has internal linkage: the file exports
// its row of kernels and nothing else.
#include "segment_kernels.h"

#include <immintrin.h>

namespace {

// The block's terms rounded to the grid, four sums of four lanes each,
// and the checks that make the sum exact (square_sum.cpp).
bool square_block(const double* x, const SquareGrid& grid, double energy, double* result)
{
    const __m256d magic = _mm256_set1_pd(grid.magic);
    const __m256d term_limit = _mm256_set1_pd(grid.term_limit);
    const __m256d half_u = _mm256_set1_pd(grid.half_u);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m256d total[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    __m256d inexact = _mm256_setzero_pd();
    for (std::int32_t j = 0; j < SQUARE_BLOCK; j += 16)
        for (int lane = 0; lane < 4; ++lane) {
            const __m256d a = _mm256_loadu_pd(x + j + 4 * lane);
            const __m256d p = _mm256_mul_pd(a, a);
            const __m256d rounded = _mm256_sub_pd(_mm256_add_pd(p, magic), magic);
            const __m256d rest = _mm256_and_pd(_mm256_sub_pd(p, rounded), magnitude);
            // Not below the limit (NaN included), or a tie.
            inexact = _mm256_or_pd(inexact, _mm256_cmp_pd(p, term_limit, _CMP_NLT_UQ));
            inexact = _mm256_or_pd(inexact, _mm256_cmp_pd(rest, half_u, _CMP_EQ_OQ));
            total[lane] = _mm256_add_pd(total[lane], rounded);
        }
    if (_mm256_movemask_pd(inexact) != 0)
        return false;
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(_mm256_add_pd(total[0], total[1]), _mm256_add_pd(total[2], total[3])));
    return add_block_lanes(energy, lanes, 4, grid, result);
}

// Truncation to 32 bits keeps the low 16 bits of truncation to 64 wherever
// the scaled value lies within 32 bits; elsewhere it gives 0x80000000, which
// sends the whole call to the 64-bit loop (as does a true -2^31, harmlessly).
std::int32_t convert(const double* x, double gain, std::int16_t* samples, std::int32_t count, SampleTotals& totals)
{
    const __m256d g = _mm256_set1_pd(gain);
    const __m256i out_of_range = _mm256_set1_epi32(static_cast<int>(0x80000000u));
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i sum = _mm256_setzero_si256();    // four 64-bit lanes
    __m256i sumsq = _mm256_setzero_si256();
    __m256i low = _mm256_set1_epi16(32767);
    __m256i high = _mm256_set1_epi16(-32768);
    __m256i overflow = _mm256_setzero_si256();
    std::int32_t j = 0;
    for (; j + 16 <= count; j += 16) {
        __m128i quarter[4];
        for (int q = 0; q < 4; ++q)
            quarter[q] = _mm256_cvttpd_epi32(_mm256_mul_pd(g, _mm256_loadu_pd(x + j + 4 * q)));
        // Lanes ordered so that the pack below leaves the samples in order.
        const __m256i a = _mm256_set_m128i(quarter[2], quarter[0]);
        const __m256i b = _mm256_set_m128i(quarter[3], quarter[1]);
        overflow = _mm256_or_si256(overflow, _mm256_or_si256(_mm256_cmpeq_epi32(a, out_of_range),
                                                              _mm256_cmpeq_epi32(b, out_of_range)));
        // The low 16 bits of each 32-bit value: a wrap, not a saturation.
        const __m256i s = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16),
                                             _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(samples + j), s);
        low = _mm256_min_epi16(low, s);
        high = _mm256_max_epi16(high, s);
        // Pairs of samples: s0 s0 + s1 s1 is at most 2^31, so it is widened
        // unsigned; s0 + s1 is widened with its sign.
        const __m256i squares = _mm256_madd_epi16(s, s);
        const __m256i pairs = _mm256_madd_epi16(s, ones);
        sumsq = _mm256_add_epi64(sumsq, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(squares)));
        sumsq = _mm256_add_epi64(sumsq, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(squares, 1)));
        sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(pairs)));
        sum = _mm256_add_epi64(sum, _mm256_cvtepi32_epi64(_mm256_extracti128_si256(pairs, 1)));
    }
    if (!_mm256_testz_si256(overflow, overflow))
        return 0;
    alignas(32) std::int64_t sums[4], squares[4];
    alignas(32) std::int16_t lows[16], highs[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(squares), sumsq);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), high);
    add_lane_totals(sums, squares, 4, lows, highs, 16, j > 0, totals);
    return j;
}

} // namespace

extern const SegmentKernels AVX2_SEGMENT = {square_block, convert};
