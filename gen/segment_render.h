// Renders one spectrum into one segment of calibrated 16-bit samples and
// measures the stored samples.
#pragma once

#include <cstdint>

#include "signal_constants.h"

struct SegmentStats {
    double mean;
    double min;
    double max;
    double rms;
};

// Inverse-transforms `work` in place (it is left holding the unscaled time
// signal), scales it so that its rms is that of a sine LEVEL_FACTOR below full
// scale, about 4120 counts, and stores it in `samples`. A spectrum without
// energy renders silence with zero statistics.
SegmentStats render_segment(double* work, std::int16_t* samples, double* sine_table);

// The sum of x[j]^2 over the FFT_SIZE samples of a segment, in rising j,
// each product and sum rounded on its own.
double segment_energy(const double* x);

// The same sum over `count` values: one step at a time, and blocked (the
// form segment_energy uses, which gives the same double), for testing.
double segment_energy_sequential(const double* x, std::int32_t count);
double segment_energy_blocked(const double* x, std::int32_t count);

// The gain that puts a signal of this energy at the calibrated level; 0 when
// the energy gives none (zero, not finite, or too small to divide by).
double segment_gain(double energy);

// Truncates toward zero to 64 bits, then keeps the low 16 bits: wraps, never
// saturates. |t| must be below 2^63.
inline std::int16_t to_sample(double t)
{
    return static_cast<std::int16_t>(static_cast<std::int64_t>(t));
}

// samples[j] = to_sample(gain * x[j]) for the FFT_SIZE samples of a segment,
// with the statistics of the stored samples.
SegmentStats convert_samples(const double* x, double gain, std::int16_t* samples);
