// SPDX-License-Identifier: MIT
#include "resampler.h"

#include <cmath>

namespace {

constexpr double PI = 3.141592653589793;
// Kaiser's window for 90 dB: beta = 0.1102 (90 - 8.7).
constexpr double KAISER_BETA = 8.95926;
constexpr double STOPBAND_DB = 90.0;
constexpr double PASS_EDGE = 0.87;   // of the lower Nyquist frequency
constexpr double STOP_EDGE = 1.13;
constexpr std::int32_t MAX_TAPS = 512;
constexpr std::int64_t MAX_TABLE = std::int64_t{1} << 20;   // doubles, 8 MB

struct Kernel {
    std::int32_t taps;     // even
    std::int32_t phases;   // rows per frame; the table holds phases + 1 rows
    double table[MAX_TABLE];
};
Kernel kernel;

// The modified Bessel function I0, by its series: every term is positive,
// so the sum is stable; it stops once a term no longer changes it.
double bessel_i0(double x)
{
    const double quarter_square = 0.25 * x * x;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= quarter_square / (static_cast<double>(k) * static_cast<double>(k));
        const double next = sum + term;
        if (next == sum)
            break;
        sum = next;
    }
    return sum;
}

} // namespace

namespace {

// Cycles per frame of the recording: the lower of the two Nyquist
// frequencies, the recording's and the file's.
double nyquist_of(double step)
{
    return step > 1.0 ? 0.5 / step : 0.5;
}

std::int32_t taps_of(double step)
{
    const double transition = (STOP_EDGE - PASS_EDGE) * nyquist_of(step);
    std::int32_t taps = static_cast<std::int32_t>((STOPBAND_DB - 7.95) / (2.285 * 2.0 * PI * transition)) + 2;
    taps = (taps + 3) / 4 * 4;   // whole groups of four, for the four running sums
    return taps > MAX_TAPS ? MAX_TAPS : taps;
}

} // namespace

double resampler_flat_hz(double step)
{
    // Cycles per frame times frames per second of the file.
    return PASS_EDGE * nyquist_of(step) * step * 44100.0;
}

std::int32_t resampler_half(double step)
{
    return taps_of(step) / 2;
}

std::int32_t resampler_setup(double step)
{
    const double cutoff = 0.5 * (PASS_EDGE + STOP_EDGE) * nyquist_of(step);
    const std::int32_t taps = taps_of(step);
    std::int32_t phases = 16384;
    while (static_cast<std::int64_t>(phases + 1) * taps > MAX_TABLE)
        phases /= 2;
    kernel.taps = taps;
    kernel.phases = phases;
    const std::int32_t half = taps / 2;
    const double window_norm = 1.0 / bessel_i0(KAISER_BETA);
    for (std::int32_t p = 0; p <= phases; ++p) {
        const double frac = static_cast<double>(p) / phases;
        double* row = kernel.table + static_cast<std::int64_t>(p) * taps;
        double sum = 0.0;
        for (std::int32_t m = 0; m < taps; ++m) {
            const double x = frac + static_cast<double>(half - 1 - m);   // t - the frame's index
            const double u = x / half;
            double value = 0.0;
            if (u > -1.0 && u < 1.0) {
                const double y = 2.0 * cutoff * x;
                const double sinc = y == 0.0 ? 1.0 : std::sin(PI * y) / (PI * y);
                value = 2.0 * cutoff * sinc * bessel_i0(KAISER_BETA * std::sqrt(1.0 - u * u)) * window_norm;
            }
            row[m] = value;
            sum += value;
        }
        for (std::int32_t m = 0; m < taps; ++m)
            row[m] /= sum;
    }
    return half;
}

namespace {

// The dot product of a row of taps with the frames: four running sums, each
// in rising order, then added in a fixed order, the same doubles on every
// machine, at four times the pace of one chain of additions.
double dot(const double* row, const double* x, std::int32_t taps)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (std::int32_t m = 0; m < taps; m += 4) {
        s0 += row[m] * x[m];
        s1 += row[m + 1] * x[m + 1];
        s2 += row[m + 2] * x[m + 2];
        s3 += row[m + 3] * x[m + 3];
    }
    return (s0 + s1) + (s2 + s3);
}

} // namespace

void resample(const double* frames, std::int64_t base, double t0, double step, std::int32_t count, double* out,
              bool blend)
{
    const std::int32_t taps = kernel.taps;
    const std::int32_t half = taps / 2;
    const double phases = kernel.phases;
    for (std::int32_t i = 0; i < count; ++i) {
        const double t = t0 + static_cast<double>(i) * step;
        const double whole = std::floor(t);
        const double* x = frames + (static_cast<std::int64_t>(whole) - half + 1 - base);
        const double position = (t - whole) * phases;
        if (blend) {
            const std::int32_t phase = static_cast<std::int32_t>(position);
            const double weight = position - phase;
            const double* row = kernel.table + static_cast<std::int64_t>(phase) * taps;
            out[i] = (1.0 - weight) * dot(row, x, taps) + weight * dot(row + taps, x, taps);
        } else {
            const std::int32_t phase = static_cast<std::int32_t>(position + 0.5);
            out[i] = dot(kernel.table + static_cast<std::int64_t>(phase) * taps, x, taps);
        }
    }
}
