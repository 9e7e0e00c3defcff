// SPDX-License-Identifier: MIT
// The rendering of a segment: its calibration and its statistics. The
// kernels it uses have their own tests (square_sum_test.cpp,
// sample_conversion_test.cpp).
#include "segment_render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

double x[FFT_SIZE];
Spectrum work;
SineTable table;
SampleBuffer samples;

} // namespace

// The statistics are those of the stored samples: a wrapped sample counts
// as what was stored, a truncated one as its whole part; the mean and the
// rms come from the exact totals over the segment's FFT_SIZE samples.
TEST(ConvertSamples, StatisticsOfTheStoredSamples)
{
    std::fill(x, x + FFT_SIZE, 0.0);
    x[0] = 32768.7;
    x[1] = -0.7;
    x[2] = 2.5;
    const SegmentStats stats = convert_samples(x, 1.0, samples);
    EXPECT_EQ(samples[0], -32768);
    EXPECT_EQ(stats.min, -32768.0);
    EXPECT_EQ(stats.max, 2.0);
    EXPECT_EQ(bits(stats.mean), bits(-32766.0 * 0x1p-19));
    EXPECT_EQ(bits(stats.rms), bits(std::sqrt((1073741824.0 + 4.0) * 0x1p-19)));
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
