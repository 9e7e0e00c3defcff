// SPDX-License-Identifier: MIT
// The measure's pieces that need no recording: the bands as bins of the
// file's transform (the recording's spectrum is taken on the file's own
// clock at every rate, so one table serves 44.1 and 48 kHz), and the
// interpolation that brings another rate onto that clock.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "measure.h"
#include "resampler.h"

namespace {

TEST(MeasureBands, AreTheFilesBins)
{
    struct Row {
        int segment;
        std::int32_t first;
        std::int32_t last;
        const char* nominal;
    };
    const Row rows[] = {
        {0, 1, 262144, ""},           {1, 208, 262, "20"},           {2, 263, 330, "25"},
        {3, 331, 417, "31.5"},        {17, 8407, 10591, "800"},      {18, 10592, 13344, "1000"},
        {29, 134505, 169464, "12500"}, {30, 169465, 213512, "16000"}, {31, 213513, 262144, "20000"},
    };
    for (const Row& row : rows) {
        const MeasureBand band = measure_band(row.segment);
        EXPECT_EQ(band.first_bin, row.first) << "segment " << row.segment;
        EXPECT_EQ(band.last_bin, row.last) << "segment " << row.segment;
        EXPECT_STREQ(band.nominal_hz, row.nominal) << "segment " << row.segment;
    }
    for (int s = 2; s <= 31; ++s)
        EXPECT_EQ(measure_band(s).first_bin, measure_band(s - 1).last_bin + 1) << "segment " << s;
}

// A sine at the recording's rate, interpolated at the file's sample times:
// the same sine, to -80 dB up to 18 kHz, at 48 and 96 kHz and with a clock
// 500 ppm off.
TEST(MeasureResampler, KeepsTheBandToEighteenKilohertz)
{
    const double pi = 3.141592653589793;
    for (double rate : {48000.0, 96000.0, 44100.0 * 1.0005}) {
        const double step = rate / 44100.0;
        const std::int32_t half = resampler_setup(step);
        const std::int32_t count = 4096;
        const std::int64_t frames = static_cast<std::int64_t>(count * step) + 4 * half + 8;
        for (double hz : {100.0, 1000.0, 10000.0, 17900.0}) {
            std::vector<double> x(static_cast<std::size_t>(frames));
            for (std::int64_t j = 0; j < frames; ++j)
                x[static_cast<std::size_t>(j)] = std::sin(2.0 * pi * hz * static_cast<double>(j) / rate);
            std::vector<double> out(count);
            const double t0 = 2.0 * half + 0.37;
            resample(x.data(), 0, t0, step, count, out.data(), false);
            double worst = 0.0;
            for (std::int32_t i = 0; i < count; ++i) {
                const double t = t0 + i * step;
                worst = std::fmax(worst, std::fabs(out[i] - std::sin(2.0 * pi * hz * t / rate)));
            }
            EXPECT_LT(worst, 1e-4) << rate << " Hz, a sine at " << hz << " Hz";
        }
    }
}

} // namespace
