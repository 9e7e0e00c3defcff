#include "segment_render.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ENERGY_HAVE_AVX2 1

__attribute__((target("avx2"))) bool block_energy_avx2(const double* x, double energy, int exponent,
                                                       double* result)
{
    const __m256d magic = _mm256_set1_pd(1.5 * std::ldexp(1.0, exponent - 1));
    const __m256d term_limit = _mm256_set1_pd(std::ldexp(1.0, exponent - 2));
    const __m256d half_u = _mm256_set1_pd(std::ldexp(1.0, exponent - 54));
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
    if (!(candidate < std::ldexp(1.0, exponent)))
        return false;
    *result = candidate;
    return true;
}
#endif

bool cpu_has_avx2()
{
#ifdef ENERGY_HAVE_AVX2
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

double blocked_energy(const double* x, std::int32_t count)
{
    double energy = 0.0;
    std::int32_t begin = 0;
#ifdef ENERGY_HAVE_AVX2
    if (cpu_has_avx2())
        for (; begin + ENERGY_BLOCK <= count; begin += ENERGY_BLOCK) {
            int exponent;
            std::frexp(energy, &exponent);  // energy in [2^(exponent-1), 2^exponent)
            // The grid argument needs a normal E well inside the range.
            const bool usable = energy >= 0x1p-900 && energy < 0x1p1000;
            if (!usable || !block_energy_avx2(x + begin, energy, exponent, &energy))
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

#ifdef __SSE2__
// Truncation to 32 bits keeps the low 16 bits of truncation to 64 wherever
// the scaled value lies within 32 bits; elsewhere it gives 0x80000000, which
// sends the whole segment to the 64-bit loop (as does a true -2^31, harmlessly).
// Converts the first multiple of 8 samples; returns how many, or 0 when a
// value fell outside 32 bits.
std::int32_t convert_sse2(const double* x, double gain, std::int16_t* samples, SampleTotals& totals)
{
    const __m128d g = _mm_set1_pd(gain);
    __m128i sum = _mm_setzero_si128();     // two 64-bit lanes
    __m128i sumsq = _mm_setzero_si128();
    __m128i low = _mm_set1_epi16(32767);
    __m128i high = _mm_set1_epi16(-32768);
    const __m128i out_of_range = _mm_set1_epi32(static_cast<int>(0x80000000u));
    __m128i overflow = _mm_setzero_si128();
    std::int32_t j = 0;
    for (; j + 8 <= FFT_SIZE; j += 8) {
        const __m128i a = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(g, _mm_loadu_pd(x + j))),
                                             _mm_cvttpd_epi32(_mm_mul_pd(g, _mm_loadu_pd(x + j + 2))));
        const __m128i b = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_mul_pd(g, _mm_loadu_pd(x + j + 4))),
                                             _mm_cvttpd_epi32(_mm_mul_pd(g, _mm_loadu_pd(x + j + 6))));
        overflow = _mm_or_si128(overflow, _mm_or_si128(_mm_cmpeq_epi32(a, out_of_range),
                                                        _mm_cmpeq_epi32(b, out_of_range)));
        // The low 16 bits of each 32-bit value, in order: a wrap, not a saturation.
        const __m128i s = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                                          _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + j), s);
        low = _mm_min_epi16(low, s);
        high = _mm_max_epi16(high, s);
        // Pairs of samples: s0 s0 + s1 s1 fits 32 bits (at most 2^31), then
        // widened to 64 before it is totalled.
        const __m128i squares = _mm_madd_epi16(s, s);
        const __m128i pairs = _mm_madd_epi16(s, _mm_set1_epi16(1));
        const __m128i zero = _mm_setzero_si128();
        sumsq = _mm_add_epi64(sumsq, _mm_unpacklo_epi32(squares, zero));
        sumsq = _mm_add_epi64(sumsq, _mm_unpackhi_epi32(squares, zero));
        const __m128i sign = _mm_cmpgt_epi32(zero, pairs);
        sum = _mm_add_epi64(sum, _mm_unpacklo_epi32(pairs, sign));
        sum = _mm_add_epi64(sum, _mm_unpackhi_epi32(pairs, sign));
    }
    if (_mm_movemask_epi8(overflow) != 0)
        return 0;
    alignas(16) std::int64_t sums[2], squares[2];
    alignas(16) std::int16_t lows[8], highs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(squares), sumsq);
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
    totals.sum += sums[0] + sums[1];
    totals.sumsq += squares[0] + squares[1];
    for (int i = 0; i < 8; ++i) {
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
#ifdef __SSE2__
    done = convert_sse2(x, gain, samples, totals);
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
