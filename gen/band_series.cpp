// SPDX-License-Identifier: MIT
#include "band_series.h"

#include <algorithm>

#include "report.h"
#include "segment_render.h"
#include "segment_writer.h"

void third_octave_band_plan(ThirdOctaveBand* bands)
{
    // The plan walks the centres upwards, carrying each band's last bin into the next band's
    // start.
    double centre = FIRST_CENTRE_HZ;
    // The divisor is rounded before the quotient (208.508...): band 1 starts at 208.
    std::int32_t lower_stop_bin =
        static_cast<std::int32_t>(FIRST_CENTRE_HZ / (SIXTH_OCTAVE_RATIO * BIN_WIDTH_HZ)) - 1;
    for (std::int32_t b = 0; b < BAND_COUNT; ++b) {
        const double q = centre / BIN_WIDTH_HZ;
        // The cast truncates, so the band ends at or below its upper edge: for band 1, 208.508 *
        // 2^(1/3) is about 262.70, giving bin 262.
        std::int32_t last_bin = static_cast<std::int32_t>(q * SIXTH_OCTAVE_RATIO);
        if (last_bin > BIN_COUNT)
            last_bin = BIN_COUNT;
        bands[b] = ThirdOctaveBand{centre, lower_stop_bin + 1, last_bin};
        centre = THIRD_OCTAVE_RATIO * centre;
        // Carrying the clamped integer, not a recomputed edge, keeps rounding from opening a gap
        // or overlap: band 2 starts at 263.
        lower_stop_bin = last_bin;
    }
}

void limit_to_band(const double* master, double* work, const ThirdOctaveBand& band)
{
    // A band that reaches outside the spectrum copies only what lies inside.
    const std::int32_t begin = 2 * std::max(band.first_bin, std::int32_t{0});
    // Exclusive end, counted in doubles: bins 208 to 262 copy doubles 416 to 525, so `end` is 526.
    const std::int32_t end = 2 * (std::min(band.last_bin, BIN_COUNT) + 1);
    // A band wholly outside the spectrum gives `end` at or below `begin`, which std::copy must not
    // receive.
    if (begin < end)
        std::copy(master + begin, master + end, work + begin);
}

int render_band_series(const double* master, double* work, std::int16_t* samples, double* sine_table, int fd,
                       std::int32_t* audio_bytes)
{
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    return render_bands(bands, BAND_COUNT, master, work, samples, sine_table, fd, audio_bytes);
}

int render_bands(const ThirdOctaveBand* bands, std::int32_t count, const double* master, double* work,
                 std::int16_t* samples, double* sine_table, int fd, std::int32_t* audio_bytes)
{
    for (std::int32_t b = 0; b < count; ++b) {
        const ThirdOctaveBand& band = bands[b];
        report_line("fc %10.3f, low %10.3f, high %10.3f Hz\n", band.centre_hz, band.first_bin * BIN_WIDTH_HZ,
                    band.last_bin * BIN_WIDTH_HZ);
        limit_to_band(master, work, band);
        SegmentStats stats;
        // The order matters: a failed render short-circuits the write, so stale samples never
        // reach the file.
        if (render_band_segment(work, samples, sine_table, band.first_bin, band.last_bin, &stats) != 0 ||
            write_segment(fd, samples, audio_bytes) != 0)
            return -1;
        // The statistics come from the render, so they stay valid whatever the write does to
        // `samples`.
        report_line("fc %10.3f, ave %4.1f, min %8.1f, max %8.1f, rms %8.1f\n", band.centre_hz, stats.mean, stats.min,
                    stats.max, stats.rms);
    }
    return 0;
}
