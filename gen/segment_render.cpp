#include "segment_render.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cpu_features.h"

#ifdef PINKGEN_AVX2_KERNELS
#include <immintrin.h>
#endif
#include "real_fft.h"

namespace {

// Full scale of a 16-bit sample, and the mean over one segment as an exact
// power of two: 2^-19 = 1 / FFT_SIZE.
constexpr double FULL_SCALE = 32768.0;
constexpr double INVERSE_SIZE = 1.0 / FFT_SIZE;
// E * 2 / n is twice the mean square: its root is the peak of a sine of the
// same rms, which the gain sets to LEVEL_FACTOR of full scale.
constexpr double TWICE_INVERSE_SIZE = 2.0 / FFT_SIZE;

// E = E + x[j]^2 in rising j, one rounding per step, from `energy`.
double sequential_energy(const double* x, std::int32_t begin, std::int32_t end, double energy)
{
    for (std::int32_t j = begin; j < end; ++j)
        energy = energy + x[j] * x[j];
    return energy;
}

// The sequential sum, a block at a time without its chain of roundings,
// where that provably gives the same double. While E stays in one binade
// [2^(e-1), 2^e), every double there is a multiple of u = ulp(E), so
// E + p rounds to E + (p rounded to a multiple of u): the rounding does not
// depend on E, except at a tie, where the even result depends on E's last
// bit. So if no term of a block is a tie and the block ends below 2^e, the
// sequential sum is E plus the terms' roundings, and those add exactly in any
// order (multiples of u below 2^53 u). Any other block, and any processor
// without AVX2, runs the sequential loop. Rounding to a multiple of u:
// (p + M) - M with M = 1.5 * 2^52 u, to nearest with ties to even, for
// 0 <= p < 2^51 u; the rest p - rounded is exact (Sterbenz, or rounded = 0),
// and a tie is a rest of u/2 either way.
constexpr std::int32_t ENERGY_BLOCK = 1024;

#ifdef PINKGEN_AVX2_KERNELS
// 2^k for a normal k (-1022 <= k <= 1023), built from its exponent field, and
// e with E in [2^(e-1), 2^e) for a normal positive E: exact without the C
// library, whose ldexp on some systems runs through x87 code.
double power_of_two(int k)
{
    return std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

int binade_exponent(double energy)
{
    return static_cast<int>(std::bit_cast<std::uint64_t>(energy) >> 52) - 1022;
}

__attribute__((target("avx2"))) bool block_energy_avx2(const double* x, double energy, int exponent,
                                                       double* result)
{
    const __m256d magic = _mm256_set1_pd(1.5 * power_of_two(exponent - 1));
    const __m256d term_limit = _mm256_set1_pd(power_of_two(exponent - 2));
    const __m256d half_u = _mm256_set1_pd(power_of_two(exponent - 54));
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m256d total[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
    __m256d inexact = _mm256_setzero_pd();
    for (std::int32_t j = 0; j < ENERGY_BLOCK; j += 16)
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

double blocked_energy(const double* x, std::int32_t count)
{
    double energy = 0.0;
    std::int32_t begin = 0;
#ifdef PINKGEN_AVX2_KERNELS
    if (cpu_use_avx2_kernels())
        for (; begin + ENERGY_BLOCK <= count; begin += ENERGY_BLOCK) {
            // The grid argument needs a normal E well inside the range.
            const bool usable = energy >= 0x1p-900 && energy < 0x1p1000;
            if (!usable || !block_energy_avx2(x + begin, energy, binade_exponent(energy), &energy))
                energy = sequential_energy(x, begin, begin + ENERGY_BLOCK, energy);
        }
#endif
    return sequential_energy(x, begin, count, energy);
}

} // namespace

double segment_energy(const double* x)
{
    return blocked_energy(x, FFT_SIZE);
}

double segment_energy_sequential(const double* x, std::int32_t count)
{
    return sequential_energy(x, 0, count, 0.0);
}

double segment_energy_blocked(const double* x, std::int32_t count)
{
    return blocked_energy(x, count);
}

double segment_gain(double energy)
{
    if (!(energy > 0.0) || !std::isfinite(energy))
        return 0.0;
    const double gain = (LEVEL_FACTOR * FULL_SCALE) / std::sqrt(energy * TWICE_INVERSE_SIZE);
    return std::isfinite(gain) ? gain : 0.0;
}

namespace {

// Statistics of stored samples, kept as whole numbers: every s^2 is at most
// 2^30 and the totals stay below 2^53, so these are exactly the sums that
// doubles would reach in rising order, formed without a chain of
// floating-point additions. Min and max start outside the 16-bit range.
struct SampleTotals {
    std::int64_t sum = 0;
    std::int64_t sumsq = 0;
    std::int32_t min = 65536;
    std::int32_t max = -65536;
};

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
// sends the whole segment to the 64-bit loop (as does a true -2^31, harmlessly).
// Converts the first multiple of 16 samples; returns how many, or 0 when a
// value fell outside 32 bits.
__attribute__((target("avx2"))) std::int32_t convert_avx2(const double* x, double gain, std::int16_t* samples,
                                                          SampleTotals& totals)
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
    for (; j + 16 <= FFT_SIZE; j += 16) {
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
    for (int i = 0; i < 16; ++i) {
        totals.min = lows[i] < totals.min ? lows[i] : totals.min;
        totals.max = highs[i] > totals.max ? highs[i] : totals.max;
    }
    return j;
}
#endif

} // namespace

SegmentStats convert_samples(const double* x, double gain, std::int16_t* samples)
{
    SampleTotals totals;
    std::int32_t done = 0;
#ifdef PINKGEN_AVX2_KERNELS
    if (cpu_use_avx2_kernels())
        done = convert_avx2(x, gain, samples, totals);
#endif
    convert_range(x, gain, samples, done, FFT_SIZE, totals);
    return SegmentStats{static_cast<double>(totals.sum) * INVERSE_SIZE, static_cast<double>(totals.min),
                        static_cast<double>(totals.max),
                        std::sqrt(static_cast<double>(totals.sumsq) * INVERSE_SIZE)};
}

SegmentStats render_segment(double* work, std::int16_t* samples, double* sine_table)
{
    real_fft(work, FFT_LOG2_SIZE, sine_table, 1);
    const double gain = segment_gain(segment_energy(work));
    if (gain == 0.0) {
        for (std::int32_t j = 0; j < FFT_SIZE; ++j)
            samples[j] = 0;
        return SegmentStats{0.0, 0.0, 0.0, 0.0};
    }
    return convert_samples(work, gain, samples);
}
