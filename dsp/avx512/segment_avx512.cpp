// SPDX-License-Identifier: MIT
// The AVX-512 family's segment kernels (segment_kernels.h): the sum of
// squares a block at a time, 32 terms a turn in 512-bit registers, and the
// conversion to 16 bits as the AVX2 family runs it (avx2/avx2_convert.h),
// here compiled at the same 256-bit width. Compiled with AVX-512F, DQ and VL
// and without the vectoriser, on x86-64 only; chosen at run time
// (cpu_features.cpp). Every function has internal linkage: the file exports
// its row of kernels and nothing else.
#include "avx2/avx2_convert.h"

namespace {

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
    double sum = 0.0;
    for (const double lane : lanes)
        sum += lane;
    const double candidate = energy + sum;
    if (!(candidate < grid.binade_end))
        return false;
    *result = candidate;
    return true;
}

} // namespace

extern const SegmentKernels AVX512_SEGMENT = {square_block, convert};
