// SPDX-License-Identifier: MIT
#include "sample_conversion.h"

#include "cpu_features.h"
#include "kernel_testing.h"

#ifdef PINKGEN_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace {

// Values converted by the vector form, for the tests.
std::int64_t vector_values;

inline void count_sample(SampleTotals& totals, std::int32_t s)
{
    totals.sum += s;
    totals.sumsq += std::int64_t{s} * s;
    totals.min = s < totals.min ? s : totals.min;
    totals.max = s > totals.max ? s : totals.max;
}

void convert_range(const double* x, double gain, std::int16_t* samples, std::int32_t begin, std::int32_t end,
                   SampleTotals& totals)
{
    for (std::int32_t j = begin; j < end; ++j) {
        const std::int16_t s = to_sample(gain * x[j]);
        samples[j] = s;
        count_sample(totals, s);
    }
}

#ifdef PINKGEN_AVX2_KERNELS
// Truncation to 32 bits keeps the low 16 bits of truncation to 64 wherever
// the scaled value lies within 32 bits; elsewhere it gives 0x80000000, which
// sends the whole call to the 64-bit loop (as does a true -2^31, harmlessly).
// Converts the first multiple of 16 samples; returns how many, or 0 when a
// value fell outside 32 bits.
__attribute__((target("avx2"))) std::int32_t convert_avx2(const double* x, double gain, std::int16_t* samples,
                                                          std::int32_t count, SampleTotals& totals)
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
    for (int i = 0; i < 4; ++i) {
        totals.sum += sums[i];
        totals.sumsq += squares[i];
    }
    // Over no block at all the start values stay, outside the 16-bit range.
    if (j > 0)
        for (int i = 0; i < 16; ++i) {
            totals.min = lows[i] < totals.min ? lows[i] : totals.min;
            totals.max = highs[i] > totals.max ? highs[i] : totals.max;
        }
    return j;
}
#endif

} // namespace

SampleTotals convert_to_samples(const double* x, double gain, std::int16_t* samples, std::int32_t count)
{
    SampleTotals totals;
    std::int32_t done = 0;
#ifdef PINKGEN_AVX2_KERNELS
    if (cpu_use_avx2_kernels()) {
        done = convert_avx2(x, gain, samples, count, totals);
        vector_values += done;
    }
#endif
    convert_range(x, gain, samples, done, count, totals);
    return totals;
}

std::int64_t conversion_vector_values()
{
    return vector_values;
}
