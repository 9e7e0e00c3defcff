// SPDX-License-Identifier: MIT
// The AVX2 family's segment kernels (segment_kernels.h): the sum of squares
// a block at a time and the conversion to 16 bits, 16 values a turn
// (avx2_convert.h).
// Compiled with -mavx2 and without FMA, on x86-64 only; chosen at run time
// (cpu_features.cpp). Every function has internal linkage: the file exports
// its row of kernels and nothing else.
#include "avx2_convert.h"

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
    const double candidate = energy + (((lanes[0] + lanes[1]) + lanes[2]) + lanes[3]);
    if (!(candidate < grid.binade_end))
        return false;
    *result = candidate;
    return true;
}

} // namespace

extern const SegmentKernels AVX2_SEGMENT = {square_block, convert};
