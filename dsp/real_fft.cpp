// SPDX-License-Identifier: MIT
// The real FFT: n/2 complex points through a radix-2 decimation-in-time
// transform, then a split step to the spectrum of the real signal (and the
// reverse for the inverse). See real_fft.h for the layout and scaling, and
// real_fft_steps.h for the steps that a band's inverse (real_fft_band.cpp)
// shares. This file holds the schedule of the stages, the split step and
// the entry points; the tables are fft_tables.cpp's, the bit reversal
// bit_reversal.cpp's, and the kernels those of the family that
// cpu_features.cpp chooses once per call (stage_passes.h and each
// family's files).
//
// Every output double is formed by the same IEEE operations, in the same
// grouping, as the transform written stage by stage (docs/design.md, "The
// transform's exactness").
//
// Not reentrant: one thread, one table array (fft_tables.h).
#include "real_fft.h"
#include "real_fft_steps.h"

#include "kernel_testing.h"

#include <cfloat>
#include <limits>

static_assert(std::numeric_limits<double>::is_iec559 && FLT_EVAL_METHOD == 0,
              "every double operation must round to double on its own: on 32-bit x86 build with "
              "-msse2 -mfpmath=sse (cmake/toolchains/i686-linux-gnu.cmake sets them), not x87");

namespace real_fft_steps {
namespace {

// Block sizes, in complex points, of the depth-first stage passes: 16 KB
// fits L1, 256 KB fits L2.
constexpr Index L1_BLOCK = Index{1} << 10;
constexpr Index L2_BLOCK = Index{1} << 14;

// Stages of span `first_span`, 2 first_span, ... while the span is below
// `points`, over one block of `points` points starting at point `base`, two
// at a time where two remain. A block without a live cell is left as it is
// (docs/design.md argues why that changes no double); one whose cells are
// all live runs without the map. A block starts at a multiple of its size,
// which is at least a cell's, so its own map starts at a cell.
void run_stages(double* data, Index base, Index points, Index first_span, const FftKernels& kernels, LiveCells live,
                const FftTables& tables)
{
    if (live.prefix) {
        const CellCount cells = count_cells(live, base, points);
        if (cells.live == 0)
            return;
        if (cells.live == cells.cells)
            live = LiveCells{};
        else
            live.prefix += base >> live.cell_bits;
    }
    double* block = data + 2 * base;
    Index span = first_span;
    if (span == 1)
        span = kernels.first_stages(block, points, live, tables);
    // Three stages a pass where the family has them and the stages left
    // are not four (two pairs), then two a pass.
    if (kernels.stage_triple && points <= L1_BLOCK)
        for (; 8 * span <= points && 16 * span != points; span *= 8)
            kernels.stage_triple(block, points, span, live, tables);
    for (; 4 * span <= points; span *= 4)
        kernels.stage_pair(block, points, span, live, tables);
    if (span < points)
        kernels.stage(block, points, span, live, tables);
}

// The whole split step, each double read through `scale` (the forward
// transform's 2/n; 1.0 multiplies exactly). Forward, bin n/2 first takes the
// scaled copy of bin 0, which pass 0 then reads unscaled.
void split(double* data, const double* table, Index half, Index quarter, const FftKernels& kernels, double scale)
{
    if (!kernels.inverse) {
        data[2 * half] = data[0] * scale;
        data[2 * half + 1] = data[1] * scale;
    }
    split_pass(data, table, half, quarter, 0, kernels.inverse, scale, kernels.inverse ? scale : 1.0);
    split_passes(data, table, half, quarter, kernels, scale, 1, quarter);
}

void butterflies(double* data, const FftKernels& kernels, Index first_span, const FftTables& tables)
{
    if (tables.have_stage_twiddles)
        staged_butterflies(data, tables.size / 2, kernels, LiveCells{}, first_span, tables);
    else
        table_butterflies(data, tables.table, tables.size, tables.quarter, kernels.inverse);
}

} // namespace

// Depth-first: every L1 block through its stages, then every L2 block, then
// the whole array. After a bit reversal that ran stages 1 to 4 on every live
// cell (row_stages: blocks of at least 256 points), the L1 blocks begin at
// span 16.
void staged_butterflies(double* data, Index points, const FftKernels& kernels, LiveCells live, Index first_span,
                        const FftTables& tables)
{
    const Index block1 = points < L1_BLOCK ? points : L1_BLOCK;
    const Index block2 = points < L2_BLOCK ? points : L2_BLOCK;
    for (Index b2 = 0; b2 < points; b2 += block2) {
        for (Index b1 = b2; b1 < b2 + block2; b1 += block1)
            run_stages(data, b1, block1, first_span, kernels, live, tables);
        if (block2 > block1)
            run_stages(data, b2, block2, block1, kernels, live, tables);
    }
    if (points > block2)
        run_stages(data, 0, points, block2, kernels, live, tables);
}

void split_pass(double* data, const double* table, Index half, Index quarter, Index k, bool inverse, double scale_k,
                double scale_kp)
{
    const Index kp = half - k;
    const double ar = data[2 * k] * scale_k;
    const double ai = data[2 * k + 1] * scale_k;
    const double br = data[2 * kp] * scale_kp;
    const double bi = data[2 * kp + 1] * scale_kp;
    const double sr = ar + br;
    const double dr = ar - br;
    const double si = ai + bi;
    const double di = ai - bi;
    const double wi = table[k];
    const double wr = inverse ? -table[quarter - k] : table[quarter - k];
    const double u = wr * dr + wi * si;
    const double v = wr * si - wi * dr;
    data[2 * k + 1] = (di - u) * 0.5;
    data[2 * kp + 1] = (di + u) * -0.5;
    data[2 * k] = (sr + v) * 0.5;
    data[2 * kp] = (sr - v) * 0.5;
}

// The passes touch disjoint bins, so their order is free.
void split_passes(double* data, const double* table, Index half, Index quarter, const FftKernels& kernels,
                  double scale, Index begin, Index last)
{
    for (Index k = kernels.split_passes(data, table, half, quarter, scale, begin, last); k <= last; ++k)
        split_pass(data, table, half, quarter, k, kernels.inverse, scale, scale);
}

} // namespace real_fft_steps

using namespace real_fft_steps;

int real_fft_split(double* data, const double* sine_table, std::int32_t half_size, int inverse)
{
    return real_fft_split(cpu_kernel_family(), data, sine_table, half_size, inverse);
}

int real_fft_split(const KernelFamily& family, double* data, const double* sine_table, std::int32_t half_size,
                   int inverse)
{
    split(data, sine_table, half_size, half_size / 2, inverse ? *family.fft_inverse : *family.fft_forward, 1.0);
    return 0;
}

int real_fft(double* data, std::int32_t log2_size, double* sine_table, int inverse)
{
    return real_fft(cpu_kernel_family(), data, log2_size, sine_table, inverse);
}

int real_fft(const KernelFamily& family, double* data, std::int32_t log2_size, double* sine_table, int inverse)
{
    if (log2_size < 2 || log2_size > 30)
        return -1;
    const FftKernels& kernels = inverse ? *family.fft_inverse : *family.fft_forward;
    const FftTables& tables = fft_tables(sine_table, log2_size);
    const Index half = tables.size / 2;

    if (!inverse) {
        const Index first_span = bit_reverse_points(data, log2_size - 1, kernels, tables);
        butterflies(data, kernels, first_span, tables);
        split(data, sine_table, half, tables.quarter, kernels, 2.0 / static_cast<double>(tables.size));
    } else {
        split(data, sine_table, half, tables.quarter, kernels, 1.0);
        const Index first_span = bit_reverse_points(data, log2_size - 1, kernels, tables);
        butterflies(data, kernels, first_span, tables);
    }
    return 0;
}
