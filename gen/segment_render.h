// SPDX-License-Identifier: MIT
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

// render_segment for the spectrum that holds work's bins first_bin ..
// last_bin and +0 in every other bin: the same time signal, samples and
// statistics (*stats), bit for bit, from the band's inverse transform, which
// does not read the bins outside the band (the band limiter copies only the
// band) and leaves out the work that only combines zeros. Returns 0, or -1
// with errno EINVAL, work and samples untouched, where the bins are no range
// within the spectrum (0 .. BIN_COUNT): there is no band to render.
[[nodiscard]] int render_band_segment(double* work, std::int16_t* samples, double* sine_table, std::int32_t first_bin,
                                      std::int32_t last_bin, SegmentStats* stats);

// The sum of x[j]^2 over the FFT_SIZE samples of a segment, in rising j,
// each product and sum rounded on its own.
double segment_energy(const double* x);

// The gain that puts a signal of this energy at the calibrated level; 0 when
// the energy gives none (zero, not finite, or too small to divide by).
double segment_gain(double energy);

// samples[j] = to_sample(gain * x[j]) for the FFT_SIZE samples of a segment,
// with the statistics of the stored samples.
SegmentStats convert_samples(const double* x, double gain, std::int16_t* samples);
