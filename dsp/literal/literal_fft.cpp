// SPDX-License-Identifier: MIT
// The transform written exactly as its algorithm reads: bit reversal, then the
// radix-2 stages position by position with the groups inside, then the scale
// and the split step, every twiddle read from the sine table. It is slow, and
// it is the oracle that the fast transform in dsp/ must match bit for bit.
//
// literal_dsp.cpp puts it, and the step-by-step random source, behind dsp's
// interface, for the program that times the whole run with the literal kernels.
#include "literal_fft.h"

#include <cfloat>
#include <cmath>
#include <limits>

static_assert(std::numeric_limits<double>::is_iec559 && FLT_EVAL_METHOD == 0,
              "every double operation must round to double on its own: on 32-bit x86 build with "
              "-msse2 -mfpmath=sse (cmake/toolchains/i686-linux-gnu.cmake sets them), not x87");

namespace literal {

namespace {

std::int32_t cached_log2_size;     // log2_size of the last table build; 0: none yet
std::int32_t cached_size;          // n = 2^cached_log2_size
std::int32_t cached_quarter_size;  // n/4, the last table entry
const double* cached_table;        // the array that the last build filled

constexpr double PI = 3.141592653589793;

// T(i) = sin(i * 2pi/n) for i = 0 .. n/4; 2pi/n is exact for a power of two,
// the product is rounded before the sine is taken.
void build_sine_table(double* table, std::int32_t log2_size)
{
    std::int32_t size = 1;
    for (std::int32_t i = 0; i < log2_size; ++i)
        size *= 2;
    cached_log2_size = log2_size;
    cached_size = size;
    cached_quarter_size = size >> 2;
    cached_table = table;
    const double step = (PI * 2.0) / static_cast<double>(size);
    for (std::int32_t i = 0; i <= cached_quarter_size; ++i)
        table[i] = std::sin(static_cast<double>(i) * step);
}

void permute(double* data, std::int32_t half_size, std::int32_t bits)
{
    for (std::int32_t p = 0; p < half_size; ++p) {
        const std::int32_t q = bit_reverse(p, bits);
        if (q > p) {
            const double re = data[2 * p];
            const double im = data[2 * p + 1];
            data[2 * p] = data[2 * q];
            data[2 * p + 1] = data[2 * q + 1];
            data[2 * q] = re;
            data[2 * q + 1] = im;
        }
    }
}

// Radix-2 stages of the n/2-point complex transform. Stage span L runs 1 .. n/4;
// the twiddle of position k is e^(-i pi k/L) forward, e^(+i pi k/L) inverse.
void butterflies(double* data, const double* table, std::int32_t size, std::int32_t quarter, int inverse)
{
    for (std::int32_t span = 1; span <= quarter; span *= 2) {
        const std::int32_t stride = size / (2 * span);  // table step of one position
        const std::int32_t groups = size / (4 * span);
        for (std::int32_t k = 0; k < span; ++k) {
            const std::int32_t r = 2 * k <= span ? k * stride : (span - k) * stride;
            double wr = table[quarter - r];
            double wi = table[r];
            if (2 * k >= span)
                wr = -wr;
            if (inverse)
                wi = -wi;
            for (std::int32_t g = 0; g < groups; ++g) {
                const std::int32_t top = 2 * span * g + k;
                const std::int32_t bottom = top + span;
                const double ur = data[2 * top];
                const double ui = data[2 * top + 1];
                const double ar = data[2 * bottom];
                const double ai = data[2 * bottom + 1];
                const double tr = wr * ar + wi * ai;
                const double ti = wr * ai - wi * ar;
                data[2 * bottom] = ur - tr;
                data[2 * bottom + 1] = ui - ti;
                data[2 * top] = ur + tr;
                data[2 * top + 1] = ui + ti;
            }
        }
    }
}

} // namespace

std::int32_t bit_reverse(std::int32_t index, std::int32_t bits)
{
    std::int32_t result = 0;
    for (std::int32_t i = 0; i < bits; ++i) {
        result = 2 * result + (index & 1);
        index >>= 1;
    }
    return result;
}

int real_fft_split(double* data, const double* sine_table, std::int32_t half_size, int inverse)
{
    const std::int32_t quarter = half_size / 2;
    if (!inverse) {
        data[2 * half_size] = data[0];
        data[2 * half_size + 1] = data[1];
    }
    for (std::int32_t k = 0; k <= quarter; ++k) {
        const std::int32_t kp = half_size - k;
        const double ar = data[2 * k];
        const double ai = data[2 * k + 1];
        const double br = data[2 * kp];
        const double bi = data[2 * kp + 1];
        const double sr = ar + br;
        const double dr = ar - br;
        const double si = ai + bi;
        const double di = ai - bi;
        const double wi = sine_table[k];
        const double wr = inverse ? -sine_table[quarter - k] : sine_table[quarter - k];
        const double u = wr * dr + wi * si;
        const double v = wr * si - wi * dr;
        data[2 * k + 1] = (di - u) * 0.5;
        data[2 * kp + 1] = (di + u) * -0.5;
        data[2 * k] = (sr + v) * 0.5;
        data[2 * kp] = (sr - v) * 0.5;
    }
    return 0;
}

int real_fft(double* data, std::int32_t log2_size, double* sine_table, int inverse)
{
    if (log2_size < 2 || log2_size > 30)
        return -1;
    if (log2_size != cached_log2_size || sine_table != cached_table)
        build_sine_table(sine_table, log2_size);
    const std::int32_t size = cached_size;
    const std::int32_t half = size / 2;
    const std::int32_t quarter = cached_quarter_size;

    if (!inverse) {
        permute(data, half, log2_size - 1);
        butterflies(data, sine_table, size, quarter, 0);
        const double scale = 2.0 / static_cast<double>(size);
        for (std::int32_t j = 0; j < size; ++j)
            data[j] = data[j] * scale;
        real_fft_split(data, sine_table, half, 0);
    } else {
        real_fft_split(data, sine_table, half, 1);
        permute(data, half, log2_size - 1);
        butterflies(data, sine_table, size, quarter, 1);
    }
    return 0;
}

} // namespace literal
