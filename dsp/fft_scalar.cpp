// SPDX-License-Identifier: MIT
// The transform's scalar kernels: the portable family, which every other
// family matches bit for bit: the stage passes (stage_passes.h) one point
// at a time, and the stages written out for the sizes beyond the per-stage
// twiddles. Compiled with the project's flags, without fused multiply-adds
// whatever the -march.
#include "fft_kernels.h"
#include "real_fft_steps.h"
#include "stage_passes.h"

namespace real_fft_steps {
namespace {

struct Scalar {
    static constexpr PassShape SHAPE = {1, {0, 0}, 1, 1};

    struct Vec {
        double re, im;
    };
    // (wr, wi), forward signs.
    using Twiddle = Vec;

    static Vec load(const double* p) { return {p[0], p[1]}; }
    static void store(double* p, Vec v)
    {
        p[0] = v.re;
        p[1] = v.im;
    }
    static Vec zero() { return {0.0, 0.0}; }

    // The butterfly: the bottom point times the twiddle, the inverse's
    // conjugated, subtracted from and added to the top point
    // (docs/design.md, "One complex product").
    template <bool INVERSE>
    static void butterfly(Vec& top, Vec& bottom, const Twiddle& w)
    {
        const double tr = INVERSE ? w.re * bottom.re - w.im * bottom.im : w.re * bottom.re + w.im * bottom.im;
        const double ti = INVERSE ? w.re * bottom.im + w.im * bottom.re : w.re * bottom.im - w.im * bottom.re;
        bottom = {top.re - tr, top.im - ti};
        top = {top.re + tr, top.im + ti};
    }

    static Twiddle copied(const double* w, Index k) { return {w[2 * k], w[2 * k + 1]}; }
    static void top(const FftTables& tables, Index k, Twiddle* low, Twiddle* high)
    {
        top_twiddle(tables, k, false, &low->re, &low->im);
        top_twiddle(tables, k, true, &high->re, &high->im);
    }
};

// The scalar family runs no stage of its own first.
Index no_first_stages(double*, Index, LiveCells, const FftTables&)
{
    return 1;
}

// The scalar family leaves every split pass to split_pass.
Index no_split_passes(double*, const double*, Index, Index, double, Index begin, Index)
{
    return begin;
}

template <bool INVERSE>
void written_out_stages(double* data, const double* table, Index size, Index quarter)
{
    for (Index span = 1; span <= quarter; span *= 2)
        for (Index k = 0; k < span; ++k) {
            Scalar::Twiddle w;
            stage_twiddle(table, size, quarter, span, k, &w.re, &w.im);
            for (Index g = 0; g < size / 2; g += 2 * span) {
                double* top = data + 2 * (g + k);
                Scalar::Vec a = Scalar::load(top);
                Scalar::Vec b = Scalar::load(top + 2 * span);
                Scalar::butterfly<INVERSE>(a, b, w);
                Scalar::store(top, a);
                Scalar::store(top + 2 * span, b);
            }
        }
}

} // namespace

extern const FftKernels SCALAR_FFT_FORWARD = {false, no_first_stages, stage_pair<Scalar, false>, stage<Scalar, false>,
                                              nullptr, no_split_passes, nullptr};
extern const FftKernels SCALAR_FFT_INVERSE = {true, no_first_stages, stage_pair<Scalar, true>, stage<Scalar, true>,
                                              nullptr, no_split_passes, nullptr};

void table_butterflies(double* data, const double* table, Index size, Index quarter, bool inverse)
{
    if (inverse)
        written_out_stages<true>(data, table, size, quarter);
    else
        written_out_stages<false>(data, table, size, quarter);
}

} // namespace real_fft_steps
