// SPDX-License-Identifier: MIT
// The segment's kernels (dsp: the exact sum of squares, the conversion to
// 16 bits) and the rendering that calibrates with them.
#include "segment_render.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "cpu_features.h"
#include "kernel_testing.h"
#include "sample_conversion.h"
#include "square_sum.h"
#include "test_support.h"

namespace {

// True where the vector kernels are compiled and the processor has AVX2,
// asked of the processor itself rather than of the kernels' own check.
bool processor_runs_vector_kernels()
{
#ifdef PINKGEN_AVX2_KERNELS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

double x[FFT_SIZE];
Spectrum work;
SineTable table;
SampleBuffer samples;

} // namespace

TEST(ToSample, TruncatesTowardZeroAndWraps)
{
    struct Case {
        double t;
        std::int16_t stored;
    };
    for (const Case c : {Case{0.7, 0}, Case{-0.7, 0}, Case{1.9, 1}, Case{-1.9, -1}, Case{32767.9, 32767},
                         Case{-32768.9, -32768}, Case{32768.7, -32768}, Case{-32769.5, 32767},
                         Case{65537.2, 1}, Case{-1e6, -16960}}) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(to_sample(c.t), c.stored);
    }
}

// The statistics describe the stored samples: a wrapped sample counts as
// what was stored, a truncated one as its whole part. Every case runs the
// vector kernel, where the processor has one, and its scalar twin.
TEST(ConvertSamples, StoredSamplesAndTheirStatistics)
{
    struct Stored {
        int index;
        std::int16_t sample;
    };
    struct Case {
        const char* name;
        void (*fill)(double* values);   // over zeros
        double gain;
        std::vector<Stored> stored;
        double min, max;
        double sum, sumsq;              // exact: whole numbers below 2^53
    };
    const double n = FFT_SIZE;
    const Case cases[] = {
        {"wrapped and truncated", [](double* v) { v[0] = 32768.7; v[1] = -0.7; v[2] = 2.5; }, 1.0,
         {{0, -32768}, {1, 0}, {2, 2}}, -32768.0, 2.0, -32766.0, 1073741824.0 + 4.0},
        {"gain before truncation", [](double* v) { v[0] = 1.5; }, 3.0, {{0, 4}}, 0.0, 4.0, 4.0, 16.0},
        // Min and max start outside the 16-bit range, so a constant is both.
        {"all -100", [](double* v) { std::fill(v, v + FFT_SIZE, -100.0); }, 1.0, {{FFT_SIZE - 1, -100}},
         -100.0, -100.0, -100.0 * n, 10000.0 * n},
        {"all 32767", [](double* v) { std::fill(v, v + FFT_SIZE, 32767.0); }, 1.0, {{0, 32767}}, 32767.0,
         32767.0, 32767.0 * n, 32767.0 * 32767.0 * n},
        // Beyond 32 bits the whole segment takes the 64-bit truncation: its low 16 bits.
        {"beyond 32 bits", [](double* v) { v[0] = 1e10; v[FFT_SIZE - 1] = -3e9; v[7] = -32768.5; }, 1.0,
         {{0, -7168}, {FFT_SIZE - 1, -24064}, {7, -32768}}, -32768.0, 0.0, -7168.0 - 24064.0 - 32768.0,
         7168.0 * 7168.0 + 24064.0 * 24064.0 + 32768.0 * 32768.0},
    };
    for (const bool scalar : {false, true}) {
        cpu_force_scalar_kernels(scalar);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (scalar ? ", scalar" : ", default kernels"));
            std::fill(x, x + FFT_SIZE, 0.0);
            c.fill(x);
            const SegmentStats stats = convert_samples(x, c.gain, samples);
            for (const Stored& st : c.stored)
                EXPECT_EQ(samples[st.index], st.sample) << "sample " << st.index;
            EXPECT_EQ(stats.min, c.min);
            EXPECT_EQ(stats.max, c.max);
            EXPECT_EQ(bits(stats.mean), bits(c.sum * 0x1p-19));
            EXPECT_EQ(bits(stats.rms), bits(std::sqrt(c.sumsq * 0x1p-19)));
        }
    }
    cpu_force_scalar_kernels(false);
}

// On noise the two forms store the same samples and sum to the same
// double, and where the processor has the vector forms, they do the work.
// The fixture keeps the sum in one binade, [2^20, 2^21), after the first
// value, so every block of the sum of squares but the first (which starts
// from 0, outside the blocked form's range) runs as a vector.
TEST(SegmentKernels, VectorFormsRunAndAgreeWithTheScalarOnNoise)
{
    std::uint64_t seed = 11;
    for (double& v : x)
        v = next_uniform(seed);
    x[0] = 1025.0;
    static SampleBuffer scalar_samples;
    cpu_force_scalar_kernels(true);
    const std::int64_t squares_before = square_sum_vector_values();
    const std::int64_t conversions_before = conversion_vector_values();
    const double scalar_energy = square_sum(x, FFT_SIZE);
    const SegmentStats scalar = convert_samples(x, 6000.5, scalar_samples);
    EXPECT_EQ(square_sum_vector_values(), squares_before);
    EXPECT_EQ(conversion_vector_values(), conversions_before);
    cpu_force_scalar_kernels(false);

    const double energy = square_sum(x, FFT_SIZE);
    const SegmentStats vector = convert_samples(x, 6000.5, samples);
    EXPECT_GE(energy, 0x1p20);
    EXPECT_LT(energy, 0x1p21);
    EXPECT_EQ(bits(energy), bits(scalar_energy));
    EXPECT_EQ(bits(energy), bits(square_sum_sequential(x, FFT_SIZE)));
    EXPECT_EQ(std::memcmp(samples, scalar_samples, sizeof samples), 0);
    for (const auto field : {&SegmentStats::mean, &SegmentStats::min, &SegmentStats::max, &SegmentStats::rms})
        EXPECT_EQ(bits(vector.*field), bits(scalar.*field));
    // Without AVX2 no vector form may claim any work either.
    const bool vector_forms = processor_runs_vector_kernels();
    EXPECT_EQ(square_sum_vector_values() - squares_before, vector_forms ? FFT_SIZE - 1024 : 0);
    EXPECT_EQ(conversion_vector_values() - conversions_before, vector_forms ? FFT_SIZE : 0);
}

TEST(RenderSegment, SpectrumWithoutEnergyRendersSilence)
{
    std::fill(work, work + SPECTRUM_LENGTH, 0.0);
    std::fill(samples, samples + FFT_SIZE, std::int16_t{123});
    const SegmentStats stats = render_segment(work, samples, table);
    for (const double v : {stats.mean, stats.min, stats.max, stats.rms})
        EXPECT_EQ(bits(v), bits(0.0));
    for (int j = 0; j < FFT_SIZE; ++j)
        ASSERT_EQ(samples[j], 0) << j;
    for (const double energy : {0.0, -1.0, 1e-320, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(segment_gain(energy), 0.0) << energy;
}

// One bin of a real sine: the segment comes out at the calibrated rms, just
// under 4120.358 because truncation moves every sample toward zero.
TEST(RenderSegment, CalibratesToTheCommonLevel)
{
    std::fill(work, work + SPECTRUM_LENGTH, 0.0);
    work[2 * 1000 + 1] = -3.0;
    const SegmentStats stats = render_segment(work, samples, table);
    EXPECT_GT(stats.rms, 4119.5);
    EXPECT_LT(stats.rms, 4120.358);
    EXPECT_LE(stats.max, std::floor(LEVEL_FACTOR * 32768.0) + 1);
    EXPECT_NEAR(stats.mean, 0.0, 0.01);
}

// The blocked energy must be the sequential sum's exact double on any data:
// ties at the rounding grid, wide exponents, and the grid's binade edges.
TEST(SquareSum, BlockedSumIsTheSequentialSum)
{
    // E = 9 * 2^52 + 18 * 2^26 + 8 is an odd multiple of its ulp 8, so every term of 4
    // is a tie, rounded up on odd E and down on even: sequentially the 2^19
    // terms of 4 add 8 once. Rounding each term to the grid first would add 0.
    std::fill(x, x + FFT_SIZE, 0.0);
    x[0] = 3.0 * 0x1p26 + 3.0;
    std::fill(x + 1024, x + FFT_SIZE, 2.0);
    const double ties = square_sum_sequential(x, FFT_SIZE);
    EXPECT_EQ(ties, (9.0 * 0x1p52 + 18.0 * 0x1p26 + 8.0) + 8.0);
    EXPECT_EQ(bits(square_sum(x, FFT_SIZE)), bits(ties));

    std::uint64_t seed = 5;
    struct Case {
        const char* name;
        int min_exponent, max_exponent;
    };
    for (const Case c : {Case{"narrow", -2, 2}, Case{"wide", -500, 500}, Case{"tiny", -1074, -1000},
                         Case{"huge", 480, 511}}) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 4; ++trial) {
            for (int j = 0; j < FFT_SIZE; ++j) {
                const std::uint64_t r = next_random(seed);
                const int exponent = c.min_exponent + static_cast<int>(r % static_cast<std::uint64_t>(
                                                                           c.max_exponent - c.min_exponent + 1));
                // Short significands make exact squares and ties common.
                const double significand = static_cast<double>(trial % 2 ? r >> 45 : 1 + (r >> 50));
                x[j] = std::ldexp(significand, exponent);
            }
            for (const std::int32_t count : {FFT_SIZE, 1000, 4097}) {
                EXPECT_EQ(bits(square_sum(x, count)), bits(square_sum_sequential(x, count)))
                    << "trial " << trial << ", " << count << " values";
            }
        }
    }
}
