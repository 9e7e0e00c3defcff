// SPDX-License-Identifier: MIT
// The exact sum of squares, blocked.
//
// While E stays in one binade [2^(e-1), 2^e), every double there is a
// multiple of u = ulp(E), so E + p rounds to E + (p rounded to a multiple of
// u): the rounding does not depend on E, except at a tie, where the even
// result depends on E's last bit. So if no term of a block is a tie and the
// block ends below 2^e, the sequential sum is E plus the terms' roundings,
// and those add exactly in any order (multiples of u below 2^53 u). Any
// other block, and any processor without AVX2, runs the sequential loop.
// Rounding to a multiple of u: (p + M) - M with M = 1.5 * 2^52 u, to nearest
// with ties to even, for 0 <= p < 2^51 u; the rest p - rounded is exact
// (Sterbenz, or rounded = 0), and a tie is a rest of u/2 either way.
#include "square_sum.h"

#include "cpu_features.h"
#include "double_bits.h"
#include "kernel_testing.h"

#ifdef PINKGEN_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace {

// Values summed by the vector form, for the tests.
std::int64_t vector_values;

// E = E + x[j]^2 in rising j, one rounding per step, from `energy`.
double sequential(const double* x, std::int32_t begin, std::int32_t end, double energy)
{
    for (std::int32_t j = begin; j < end; ++j)
        energy = energy + x[j] * x[j];
    return energy;
}

#ifdef PINKGEN_AVX2_KERNELS
// Terms per block of the vector form.
constexpr std::int32_t BLOCK = 1024;

// 2^k for a normal k (-1022 <= k <= 1023), built from its exponent field, and
// e with E in [2^(e-1), 2^e) for a normal positive E: exact without the C
// library, whose ldexp on some systems runs through x87 code.
double power_of_two(int k)
{
    return double_from_bits(static_cast<std::uint64_t>(k + 1023) << 52);
}

int binade_exponent(double energy)
{
    return static_cast<int>(double_bits(energy) >> 52) - 1022;
}

// One block of BLOCK terms onto `energy`, whose binade is [2^(e-1), 2^e);
// false when the block has a tie or leaves the binade.
__attribute__((target("avx2"))) bool block_avx2(const double* x, double energy, int exponent, double* result)
{
    const __m256d magic = _mm256_set1_pd(1.5 * power_of_two(exponent - 1));
    const __m256d term_limit = _mm256_set1_pd(power_of_two(exponent - 2));
    const __m256d half_u = _mm256_set1_pd(power_of_two(exponent - 54));
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m256d total[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    __m256d inexact = _mm256_setzero_pd();
    for (std::int32_t j = 0; j < BLOCK; j += 16)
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
    if (!(candidate < power_of_two(exponent)))
        return false;
    *result = candidate;
    return true;
}
#endif

} // namespace

double square_sum(const double* x, std::int32_t count)
{
    double energy = 0.0;
    std::int32_t begin = 0;
#ifdef PINKGEN_AVX2_KERNELS
    if (cpu_use_avx2_kernels())
        for (; begin + BLOCK <= count; begin += BLOCK) {
            // The grid argument needs a normal E well inside the range.
            const bool usable = energy >= 0x1p-900 && energy < 0x1p1000;
            if (usable && block_avx2(x + begin, energy, binade_exponent(energy), &energy))
                vector_values += BLOCK;
            else
                energy = sequential(x, begin, begin + BLOCK, energy);
        }
#endif
    return sequential(x, begin, count, energy);
}

double square_sum_sequential(const double* x, std::int32_t count)
{
    return sequential(x, 0, count, 0.0);
}

std::int64_t square_sum_vector_values()
{
    return vector_values;
}
