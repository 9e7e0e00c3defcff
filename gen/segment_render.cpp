#include "segment_render.h"

#include <cmath>

#include "real_fft.h"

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
    double energy = 0.0;
    for (std::int32_t j = 0; j < FFT_SIZE; ++j)
        energy = energy + x[j] * x[j];
    return energy;
}

double segment_gain(double energy)
{
    if (!(energy > 0.0) || !std::isfinite(energy))
        return 0.0;
    const double gain = (LEVEL_FACTOR * FULL_SCALE) / std::sqrt(energy * TWICE_INVERSE_SIZE);
    return std::isfinite(gain) ? gain : 0.0;
}

SegmentStats convert_samples(const double* x, double gain, std::int16_t* samples)
{
    // Both limits start outside the 16-bit range: the first sample replaces them.
    double min = 65536.0;
    double max = -65536.0;
    double sum = 0.0;
    double sumsq = 0.0;
    for (std::int32_t j = 0; j < FFT_SIZE; ++j) {
        const std::int16_t s = to_sample(gain * x[j]);
        samples[j] = s;
        // Exact: every s^2 is at most 2^30 and the totals stay below 2^53.
        const double v = s;
        sum = sum + v;
        sumsq = sumsq + v * v;
        if (v < min)
            min = v;
        if (v > max)
            max = v;
    }
    return SegmentStats{sum * INVERSE_SIZE, min, max, std::sqrt(sumsq * INVERSE_SIZE)};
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
