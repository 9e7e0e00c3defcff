// SPDX-License-Identifier: MIT
#include "segment_render.h"

#include <cerrno>
#include <cmath>

#include "real_fft.h"
#include "sample_conversion.h"
#include "square_sum.h"

namespace {

// Full scale of a 16-bit sample, and the mean over one segment as an exact
// power of two: 2^-19 = 1 / FFT_SIZE.
constexpr double FULL_SCALE = 32768.0;
constexpr double INVERSE_SIZE = 1.0 / FFT_SIZE;
// E * 2 / n is twice the mean square: its root is the peak of a sine of the
// same rms, which the gain sets to LEVEL_FACTOR of full scale.
constexpr double TWICE_INVERSE_SIZE = 2.0 / FFT_SIZE;

} // namespace

double segment_energy(const double* x)
{
    return square_sum(x, FFT_SIZE);
}

double segment_gain(double energy)
{
    if (!(energy > 0.0) || !std::isfinite(energy))
        return 0.0;
    const double gain = (LEVEL_FACTOR * FULL_SCALE) / std::sqrt(energy * TWICE_INVERSE_SIZE);
    return std::isfinite(gain) ? gain : 0.0;
}

// The totals are whole numbers below 2^53: converted, they are exactly the
// sums that doubles would reach in rising order.
SegmentStats convert_samples(const double* x, double gain, std::int16_t* samples)
{
    const SampleTotals totals = convert_to_samples(x, gain, samples, FFT_SIZE);
    return SegmentStats{static_cast<double>(totals.sum) * INVERSE_SIZE, static_cast<double>(totals.min),
                        static_cast<double>(totals.max),
                        std::sqrt(static_cast<double>(totals.sumsq) * INVERSE_SIZE)};
}

namespace {

// The time signal in `work` brought to the calibrated level and stored.
SegmentStats calibrate(const double* work, std::int16_t* samples)
{
    const double gain = segment_gain(segment_energy(work));
    if (gain == 0.0) {
        for (std::int32_t j = 0; j < FFT_SIZE; ++j)
            samples[j] = 0;
        return SegmentStats{0.0, 0.0, 0.0, 0.0};
    }
    return convert_samples(work, gain, samples);
}

} // namespace

SegmentStats render_segment(double* work, std::int16_t* samples, double* sine_table)
{
    real_fft(work, FFT_LOG2_SIZE, sine_table, 1);
    return calibrate(work, samples);
}

int render_band_segment(double* work, std::int16_t* samples, double* sine_table, std::int32_t first_bin,
                        std::int32_t last_bin, SegmentStats* stats)
{
    // The band's inverse refuses a range outside the spectrum, touching
    // nothing: work still holds the previous segment's signal, which no
    // inverse may take for the band's.
    if (real_fft_inverse_band(work, FFT_LOG2_SIZE, sine_table, first_bin, last_bin) != 0) {
        errno = EINVAL;
        return -1;
    }
    *stats = calibrate(work, samples);
    return 0;
}
