#include "segment_render.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

std::uint64_t bits(double value)
{
    return std::bit_cast<std::uint64_t>(value);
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
// what was stored, a truncated one as its whole part.
TEST(ConvertSamples, StatisticsOfTheStoredSamples)
{
    std::fill(x, x + FFT_SIZE, 0.0);
    x[0] = 32768.7;
    x[1] = -0.7;
    x[2] = 2.5;
    const SegmentStats stats = convert_samples(x, 1.0, samples);
    EXPECT_EQ(samples[0], -32768);
    EXPECT_EQ(samples[1], 0);
    EXPECT_EQ(samples[2], 2);
    EXPECT_EQ(stats.min, -32768.0);
    EXPECT_EQ(stats.max, 2.0);
    EXPECT_EQ(bits(stats.mean), bits(-32766.0 * 0x1p-19));
    EXPECT_EQ(bits(stats.rms), bits(std::sqrt((1073741824.0 + 4.0) * 0x1p-19)));

    // The gain multiplies before the truncation.
    std::fill(x, x + FFT_SIZE, 0.0);
    x[0] = 1.5;
    EXPECT_EQ(convert_samples(x, 3.0, samples).max, 4.0);
    EXPECT_EQ(samples[0], 4);
}

TEST(ConvertSamples, ExtremesStartOutsideTheSampleRange)
{
    std::fill(x, x + FFT_SIZE, -100.0);
    SegmentStats stats = convert_samples(x, 1.0, samples);
    EXPECT_EQ(stats.min, -100.0);
    EXPECT_EQ(stats.max, -100.0);
    std::fill(x, x + FFT_SIZE, 32767.0);
    stats = convert_samples(x, 1.0, samples);
    EXPECT_EQ(stats.min, 32767.0);
    EXPECT_EQ(stats.rms, 32767.0);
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
