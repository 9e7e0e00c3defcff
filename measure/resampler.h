// SPDX-License-Identifier: MIT
// Band-limited interpolation of a recording at any points: a Kaiser-windowed
// sinc, tabulated at many phases between two samples, each phase's taps
// normalised to sum to 1. It brings a recording at any rate and clock onto
// the file's clock: flat to within 0.001 dB up to 0.87 of the lower of the
// two Nyquist frequencies (19.2 kHz for the file's own), 90 dB down from
// 1.13 of it (what lies above the file's 22.05 kHz folds into the top of
// band 31 only).
#pragma once

#include <cstdint>

// Builds the table for `step` frames of the recording per output sample.
// Returns the kernel's half length in frames: an output at position t reads
// the frames floor(t) - half + 1 .. floor(t) + half.
std::int32_t resampler_setup(double step);

// Where the interpolation's flat band ends, in Hz of the file, for `step`.
double resampler_flat_hz(double step);

// The half length that the setup for `step` would give, without the table.
std::int32_t resampler_half(double step);

// out[i] = the recording interpolated at t0 + i * step (the step of the
// setup), for i < count. `frames` holds the recording's frames from frame
// `base` on, and must hold every frame that the outputs read. Each output
// takes the nearest of the table's phases, a timing error of at most
// 1/32768 frame (a floor near -85 dB, far below any band's level), or with
// `blend` the two phases around it, weighted by the distance (below
// -140 dB: a bin of the response that the file leaves 40 dB weak stays
// exact), at twice the work.
void resample(const double* frames, std::int64_t base, double t0, double step, std::int32_t count, double* out,
              bool blend);
