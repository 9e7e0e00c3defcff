// SPDX-License-Identifier: MIT
// The 31 third-octave band segments: the master spectrum limited in turn to
// each band, rendered at the common level, written and printed.
#pragma once

#include <cstdint>

#include "signal_constants.h"

struct ThirdOctaveBand {
    double centre_hz;
    std::int32_t first_bin;   // lowest bin passed
    std::int32_t last_bin;    // highest bin passed
};

// Base-two third-octave centres 1000 * 2^(n/3) Hz, n = -17 .. 13, built by
// repeated multiplication; written as the double literals, since a run-time
// power may give a neighbouring double.
inline constexpr double FIRST_CENTRE_HZ = 19.686266404607395;
inline constexpr double THIRD_OCTAVE_RATIO = 1.2599210498948732;   // 2^(1/3)
inline constexpr double SIXTH_OCTAVE_RATIO = 1.122462048309373;    // 2^(1/6)

// The band plan: contiguous in bins, every bin from 208 to the Nyquist bin in
// exactly one band, each ending at the last bin at or below centre * 2^(1/6).
void third_octave_band_plan(ThirdOctaveBand* bands);

// Copies the band's bins of the master spectrum, both doubles of each, into
// the same places of `work`, and nothing else: the band's inverse
// (render_band_segment) takes every other bin as +0 without reading it, so
// the rest of `work` keeps what it held (the previous segment's signal).
// Of a band that reaches outside the spectrum, only the bins inside.
void limit_to_band(const double* master, double* work, const ThirdOctaveBand& band);

// For bands 1 to 31 in rising order: render_bands over the band plan.
[[nodiscard]] int render_band_series(const double* master, double* work, std::int16_t* samples, double* sine_table,
                                     int fd, std::int32_t* audio_bytes);

// For each of the `count` bands in turn: prints the band's edges, limits a
// copy of the master spectrum to the band, renders it (render_band_segment),
// writes it with its silence (write_segment), adding both to *audio_bytes,
// and prints its statistics line. Returns 0, or -1 with errno set as soon as
// a band cannot be rendered (EINVAL: its bins are no range within the
// spectrum) or a write fails; that band's statistics line is then not
// printed, and no later band is rendered.
[[nodiscard]] int render_bands(const ThirdOctaveBand* bands, std::int32_t count, const double* master, double* work,
                               std::int16_t* samples, double* sine_table, int fd, std::int32_t* audio_bytes);
