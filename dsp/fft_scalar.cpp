// SPDX-License-Identifier: MIT
// The transform's scalar kernels: the portable family, which every other
// family matches bit for bit, and the stages written out for the sizes
// beyond the per-stage twiddles.
#include "fft_kernels.h"
#include "real_fft_steps.h"

namespace real_fft_steps {
namespace {

// One butterfly: the bottom point times the twiddle, subtracted from and
// added to the top point.
inline void butterfly(double* top, double* bottom, double wr, double wi)
{
    const double ur = top[0];
    const double ui = top[1];
    const double ar = bottom[0];
    const double ai = bottom[1];
    const double tr = wr * ar + wi * ai;
    const double ti = wr * ai - wi * ar;
    bottom[0] = ur - tr;
    bottom[1] = ui - ti;
    top[0] = ur + tr;
    top[1] = ui + ti;
}

// The scalar family runs no stage of its own first.
Index no_first_stages(double*, Index, LiveCells, const FftTables&)
{
    return 1;
}

// Stage `span` over a block of `points` points, leaving out the groups
// without a live cell.
template <bool INVERSE>
void scalar_stage(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const bool top = is_top_from_table(tables, span);
    const double* w = top ? nullptr : twiddles_of(tables, span);
    for (Index g = 0; g < points; g += 2 * span) {
        const unsigned mask = live_parts(live, g, 2 * span, 2);
        if (mask == 0)
            continue;
        zero_dead_parts(block, g, 2 * span, 2, mask);
        for (Index k = 0; k < span; ++k) {
            double wr, wi;
            if (top) {
                top_twiddle(tables, k < span / 2 ? k : k - span / 2, k >= span / 2, &wr, &wi);
            } else {
                wr = w[2 * k];
                wi = w[2 * k + 1];
            }
            double* top_point = block + 2 * (g + k);
            butterfly(top_point, top_point + 2 * span, wr, directed_wi(wi, INVERSE));
        }
    }
}

template <bool INVERSE>
void scalar_stage_pair(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const bool top = is_top_from_table(tables, 2 * span);
    const double* w1 = twiddles_of(tables, span);
    const double* w2 = top ? nullptr : twiddles_of(tables, 2 * span);
    for (Index g = 0; g < points; g += 4 * span) {
        const unsigned mask = live_parts(live, g, 4 * span, 4);
        if (mask == 0)
            continue;
        zero_dead_parts(block, g, 4 * span, 4, mask);
        for (Index k = 0; k < span; ++k) {
            double* p0 = block + 2 * (g + k);
            double* p1 = p0 + 2 * span;
            double* p2 = p1 + 2 * span;
            double* p3 = p2 + 2 * span;
            const double wr1 = w1[2 * k];
            const double wi1 = directed_wi(w1[2 * k + 1], INVERSE);
            double wr2, wi2, wr3, wi3;
            if (top) {
                top_twiddle(tables, k, false, &wr2, &wi2);
                top_twiddle(tables, k, true, &wr3, &wi3);
            } else {
                wr2 = w2[2 * k];
                wi2 = w2[2 * k + 1];
                wr3 = w2[2 * (k + span)];
                wi3 = w2[2 * (k + span) + 1];
            }
            butterfly(p0, p1, wr1, wi1);
            butterfly(p2, p3, wr1, wi1);
            butterfly(p0, p2, wr2, directed_wi(wi2, INVERSE));
            butterfly(p1, p3, wr3, directed_wi(wi3, INVERSE));
        }
    }
}

// The scalar family leaves every split pass to split_pass.
Index no_split_passes(double*, const double*, Index, Index, double, Index begin, Index)
{
    return begin;
}

} // namespace

extern const FftKernels SCALAR_FFT_FORWARD = {false, no_first_stages, scalar_stage_pair<false>, scalar_stage<false>,
                                              nullptr, no_split_passes};
extern const FftKernels SCALAR_FFT_INVERSE = {true, no_first_stages, scalar_stage_pair<true>, scalar_stage<true>,
                                              nullptr, no_split_passes};

void table_butterflies(double* data, const double* table, Index size, Index quarter, bool inverse)
{
    for (Index span = 1; span <= quarter; span *= 2)
        for (Index k = 0; k < span; ++k) {
            double wr, wi;
            stage_twiddle(table, size, quarter, span, k, &wr, &wi);
            wi = directed_wi(wi, inverse);
            for (Index g = 0; g < size / 2; g += 2 * span) {
                double* top = data + 2 * (g + k);
                butterfly(top, top + 2 * span, wr, wi);
            }
        }
}

} // namespace real_fft_steps
