// SPDX-License-Identifier: MIT
// The AVX-512 family's segment kernels (segment_kernels.h): the sum of
// squares a block at a time and the conversion to 16 bits, 32 values a turn
// in 512-bit registers. Compiled with AVX-512F, DQ, BW and VL and without
// the vectoriser, on x86-64 only; chosen at run time (cpu_features.cpp).
// Every function has internal linkage: the file exports its row of kernels
// and nothing else.
#include "segment_kernels.h"

#include <immintrin.h>

namespace {

// Widening, narrowing and moving halves, as the masked forms with every lane
// taken: GCC's unmasked forms read an undefined register that its own
// uninitialised-value warning then reports.
constexpr __mmask8 ALL_8 = 0xFF;
constexpr __mmask16 ALL_16 = 0xFFFF;

inline __m256i truncated_to_32_bits(__m512d v)
{
    return _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), ALL_8, v);
}

inline __m512i joined(__m256i low, __m256i high)
{
    return _mm512_mask_inserti64x4(_mm512_setzero_si512(), ALL_8, _mm512_castsi256_si512(low), high, 1);
}

inline __m256i low_half(__m512i v)
{
    return _mm512_mask_extracti64x4_epi64(_mm256_setzero_si256(), ALL_8, v, 0);
}

inline __m256i high_half(__m512i v)
{
    return _mm512_mask_extracti64x4_epi64(_mm256_setzero_si256(), ALL_8, v, 1);
}

inline __m256i low_16_bits(__m512i v)
{
    return _mm512_mask_cvtepi32_epi16(_mm256_setzero_si256(), ALL_16, v);
}

inline __m512i widened_unsigned(__m256i v)
{
    return _mm512_mask_cvtepu32_epi64(_mm512_setzero_si512(), ALL_8, v);
}

inline __m512i widened_signed(__m256i v)
{
    return _mm512_mask_cvtepi32_epi64(_mm512_setzero_si512(), ALL_8, v);
}

// The block's terms rounded to the grid, four sums of eight lanes each, and
// the checks that make the sum exact (square_sum.cpp): the rounded terms are
// multiples of the grid's step whose total stays below 2^53 steps, so every
// partial sum is exact and their order is free.
bool square_block(const double* x, const SquareGrid& grid, double energy, double* result)
{
    const __m512d magic = _mm512_set1_pd(grid.magic);
    const __m512d term_limit = _mm512_set1_pd(grid.term_limit);
    const __m512d half_u = _mm512_set1_pd(grid.half_u);
    __m512d total[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
    __mmask8 inexact = 0;
    for (std::int32_t j = 0; j < SQUARE_BLOCK; j += 32)
        for (int lane = 0; lane < 4; ++lane) {
            const __m512d a = _mm512_loadu_pd(x + j + 8 * lane);
            const __m512d p = _mm512_mul_pd(a, a);
            const __m512d rounded = _mm512_sub_pd(_mm512_add_pd(p, magic), magic);
            const __m512d rest = _mm512_abs_pd(_mm512_sub_pd(p, rounded));
            // Not below the limit (NaN included), or a tie.
            inexact |= _mm512_cmp_pd_mask(p, term_limit, _CMP_NLT_UQ);
            inexact |= _mm512_cmp_pd_mask(rest, half_u, _CMP_EQ_OQ);
            total[lane] = _mm512_add_pd(total[lane], rounded);
        }
    if (inexact != 0)
        return false;
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, _mm512_add_pd(_mm512_add_pd(total[0], total[1]), _mm512_add_pd(total[2], total[3])));
    return add_block_lanes(energy, lanes, 8, grid, result);
}

// As the AVX2 family's conversion (avx2/segment_avx2.cpp): truncation to 32
// bits keeps the low 16 bits of truncation to 64 wherever the scaled value
// lies within 32 bits; elsewhere it gives 0x80000000, which sends the whole
// call to the 64-bit loop (as does a true -2^31, harmlessly). The low 16
// bits are taken by a truncating narrowing (vpmovdw): a wrap, not a
// saturation. Converts the first multiple of 32 of the values.
std::int32_t convert(const double* x, double gain, std::int16_t* samples, std::int32_t count, SampleTotals& totals)
{
    const __m512d g = _mm512_set1_pd(gain);
    const __m512i out_of_range = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    const __m512i ones = _mm512_set1_epi16(1);
    __m512i sum = _mm512_setzero_si512();  // eight 64-bit lanes
    __m512i sumsq = _mm512_setzero_si512();
    __m512i low = _mm512_set1_epi16(32767);
    __m512i high = _mm512_set1_epi16(-32768);
    __mmask16 overflow = 0;
    std::int32_t j = 0;
    for (; j + 32 <= count; j += 32) {
        __m256i narrow[2];
        for (int half = 0; half < 2; ++half) {
            const double* v = x + j + 16 * half;
            const __m512i a = joined(truncated_to_32_bits(_mm512_mul_pd(g, _mm512_loadu_pd(v))),
                                     truncated_to_32_bits(_mm512_mul_pd(g, _mm512_loadu_pd(v + 8))));
            overflow |= _mm512_cmpeq_epi32_mask(a, out_of_range);
            narrow[half] = low_16_bits(a);
        }
        const __m512i s = joined(narrow[0], narrow[1]);
        _mm512_storeu_si512(samples + j, s);
        low = _mm512_min_epi16(low, s);
        high = _mm512_max_epi16(high, s);
        // Pairs of samples: s0 s0 + s1 s1 is at most 2^31, so it is widened
        // unsigned; s0 + s1 is widened with its sign.
        const __m512i squares = _mm512_madd_epi16(s, s);
        const __m512i pairs = _mm512_madd_epi16(s, ones);
        sumsq = _mm512_add_epi64(sumsq, widened_unsigned(low_half(squares)));
        sumsq = _mm512_add_epi64(sumsq, widened_unsigned(high_half(squares)));
        sum = _mm512_add_epi64(sum, widened_signed(low_half(pairs)));
        sum = _mm512_add_epi64(sum, widened_signed(high_half(pairs)));
    }
    if (overflow != 0)
        return 0;
    alignas(64) std::int64_t sums[8], squares[8];
    alignas(64) std::int16_t lows[32], highs[32];
    _mm512_store_si512(sums, sum);
    _mm512_store_si512(squares, sumsq);
    _mm512_store_si512(lows, low);
    _mm512_store_si512(highs, high);
    add_lane_totals(sums, squares, 8, lows, highs, 32, j > 0, totals);
    return j;
}

} // namespace

extern const SegmentKernels AVX512_SEGMENT = {square_block, convert};
