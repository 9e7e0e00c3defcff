// SPDX-License-Identifier: MIT
// The transform's AVX-512 family: the stage passes four butterflies at once
// in 512-bit registers; stages 1 to 4 (a block's first stages and the bit
// reversal's rows) and the split passes as the AVX2 family runs them
// (avx2/avx2_cells.h), here compiled at the same 256-bit width (the rows
// gather two points a load, and at 512 bits run no faster). Compiled
// with AVX-512F, DQ, BW and VL and without the vectoriser, on x86-64 only;
// chosen at run time (cpu_features.cpp). Every function has internal
// linkage: the file exports its two rows of kernels and nothing else.
//
// Every product is the scalar butterfly's, operation for operation. With
// the directed twiddle (wr, wi), wi negated for the inverse, a point's
// product is p + cross with p = (wr br, wr bi) and cross = (wi bi, (-wi) br):
// lane 0 is wr br + wi bi, lane 1 is wr bi + (-wi) br, which is wr bi - wi br
// exactly, since (-wi) br is -(wi br) and x + (-y) is x - y. AVX-512 has no
// add-subtract but a fused one, so the signs go into the twiddle (a
// negation is exact) and the product is one plain add.
#include "avx2/avx2_cells.h"

namespace real_fft_steps {
namespace {

// In-lane and lane-crossing moves, as the masked forms with every lane
// taken: GCC's unmasked forms read an undefined register that its own
// uninitialised-value warning then reports.
constexpr __mmask8 ALL_LANES = 0xFF;

inline __m512d even_lanes_twice(__m512d v)
{
    return _mm512_mask_movedup_pd(v, ALL_LANES, v);
}

inline __m512d odd_lanes_twice(__m512d v)
{
    return _mm512_mask_permute_pd(v, ALL_LANES, v, 0xFF);
}

inline __m512d pairs_swapped(__m512d v)
{
    return _mm512_mask_permute_pd(v, ALL_LANES, v, 0x55);
}

// Four twiddles, one a point: (wr, wr) and (wi, -wi), directed.
struct QuadTwiddle {
    __m512d wr, ws;
};

// (0, -0) on every point for the forward, (-0, 0) for the inverse: xor'd
// into (wi, wi) it gives (wi, -wi) of the directed wi.
template <bool INVERSE>
inline __m512d cross_signs()
{
    return INVERSE ? _mm512_set_pd(0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0)
                   : _mm512_set_pd(-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0);
}

// The copied twiddles (wr, wi) of four consecutive positions, forward signs.
template <bool INVERSE>
inline QuadTwiddle copied_twiddles(const double* w)
{
    const __m512d v = _mm512_loadu_pd(w);
    return {even_lanes_twice(v), _mm512_xor_pd(odd_lanes_twice(v), cross_signs<INVERSE>())};
}

// The top stage's twiddles (top_twiddle) at positions k .. k + 3, k a
// multiple of 4: with A = T(2k) and B = T(n/4 - 2k), `low` for those
// positions is (B, A), `high` for k + n/8 .. k + 3 + n/8 is (-A, B). Two
// loads of the table, from T(2k) and ending at T(n/4 - 2k).
template <bool INVERSE>
inline void top_twiddles(const FftTables& tables, Index k, QuadTwiddle* low, QuadTwiddle* high)
{
    const __m512d a = _mm512_loadu_pd(tables.table + 2 * k);                      // A0 . A1 . A2 . A3 .
    const __m512d b = _mm512_loadu_pd(tables.table + tables.quarter - 2 * k - 7);  // . B3 . B2 . B1 . B0
    const __m512d aa = even_lanes_twice(a);
    const __m512d bb = _mm512_mask_permutexvar_pd(b, ALL_LANES, _mm512_set_epi64(1, 1, 3, 3, 5, 5, 7, 7), b);
    const __m512d signs = cross_signs<INVERSE>();
    *low = {bb, _mm512_xor_pd(aa, signs)};
    *high = {_mm512_xor_pd(aa, _mm512_set1_pd(-0.0)), _mm512_xor_pd(bb, signs)};
}

inline void quad_butterfly(__m512d& top, __m512d& bottom, QuadTwiddle w)
{
    const __m512d p = _mm512_mul_pd(w.wr, bottom);
    const __m512d cross = _mm512_mul_pd(w.ws, pairs_swapped(bottom));
    const __m512d product = _mm512_add_pd(p, cross);
    bottom = _mm512_sub_pd(top, product);
    top = _mm512_add_pd(top, product);
}

// ---- the stage passes --------------------------------------------------------------
//
// A stage's span is a multiple of 4 here: the first stages run 1 to 4 (or
// 1 and 2 on fewer than 16 points, when no pair of stages follows), and
// every later span is 4 or more.

// The top stage alone, its twiddles from the table: one group of n/2 points.
template <bool INVERSE>
void top_stage(double* block, Index span, const FftTables& tables)
{
    const Index half_span = span / 2;
    for (Index k = 0; k < half_span; k += 4) {
        QuadTwiddle w[2];
        top_twiddles<INVERSE>(tables, k, &w[0], &w[1]);
        for (int part = 0; part < 2; ++part) {
            double* p0 = block + 2 * (k + part * half_span);
            double* p1 = p0 + 2 * span;
            __m512d top = _mm512_loadu_pd(p0);
            __m512d bottom = _mm512_loadu_pd(p1);
            quad_butterfly(top, bottom, w[part]);
            _mm512_storeu_pd(p0, top);
            _mm512_storeu_pd(p1, bottom);
        }
    }
}

// A stage alone (a last one where the stages do not pair up).
template <bool INVERSE>
void stage(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    if (is_top_from_table(tables, span)) {
        // The top stage's one group holds a live point whenever the block is run.
        zero_dead_parts(block, 0, 2 * span, 2, live_parts(live, 0, 2 * span, 2));
        top_stage<INVERSE>(block, span, tables);
        return;
    }
    const double* w = twiddles_of(tables, span);
    for (Index g = 0; g < points; g += 2 * span) {
        const unsigned mask = live_parts(live, g, 2 * span, 2);
        if (mask == 0)
            continue;
        zero_dead_parts(block, g, 2 * span, 2, mask);
        for (Index k = 0; k < span; k += 4) {
            double* p0 = block + 2 * (g + k);
            double* p1 = p0 + 2 * span;
            __m512d top = _mm512_loadu_pd(p0);
            __m512d bottom = _mm512_loadu_pd(p1);
            quad_butterfly(top, bottom, copied_twiddles<INVERSE>(w + 2 * k));
            _mm512_storeu_pd(p0, top);
            _mm512_storeu_pd(p1, bottom);
        }
    }
}

// Positions k .. k + 3 of one group of stages `span` and 2 `span` (inlined
// into the group's loop: as a call of its own it costs a tenth of the
// band inverses' time), the
// four quarters (k, k + L, k + 2L, k + 3L) through both stages; the second
// stage's twiddles copied, or for the top stage (TOP) from the table. With
// MASKED the quarters whose bit in `live` is clear are read as +0, not
// loaded, and a first-stage butterfly of two such quarters is left out,
// since from +0 and +0 a butterfly gives +0 in all four doubles whatever
// its twiddle (+0 + t = +0 - t = +0 for the zero t that the product then
// is).
template <bool INVERSE, bool MASKED, bool TOP>
[[gnu::always_inline]] inline void pair_step(double* group, Index span, const double* w1, const double* w2,
                                             unsigned live, Index k, const FftTables& tables)
{
    double* p[4];
    __m512d a[4];
    for (int quarter = 0; quarter < 4; ++quarter) {
        p[quarter] = group + 2 * (k + quarter * span);
        a[quarter] = !MASKED || (live >> quarter & 1) ? _mm512_loadu_pd(p[quarter]) : _mm512_setzero_pd();
    }
    const QuadTwiddle w = copied_twiddles<INVERSE>(w1 + 2 * k);
    QuadTwiddle w_low, w_high;
    if constexpr (TOP) {
        top_twiddles<INVERSE>(tables, k, &w_low, &w_high);
    } else {
        w_low = copied_twiddles<INVERSE>(w2 + 2 * k);
        w_high = copied_twiddles<INVERSE>(w2 + 2 * (k + span));
    }
    if (!MASKED || (live & 3) != 0)
        quad_butterfly(a[0], a[1], w);
    if (!MASKED || (live & 12) != 0)
        quad_butterfly(a[2], a[3], w);
    quad_butterfly(a[0], a[2], w_low);
    quad_butterfly(a[1], a[3], w_high);
    for (int quarter = 0; quarter < 4; ++quarter)
        _mm512_storeu_pd(p[quarter], a[quarter]);
}

// Stages `span` and 2 `span` over a block, group by group, leaving out the
// groups without a live cell.
template <bool INVERSE, bool TOP>
[[gnu::noinline]] void stage_pair_of(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const double* w1 = twiddles_of(tables, span);
    const double* w2 = TOP ? nullptr : twiddles_of(tables, 2 * span);
    for (Index g = 0; g < points; g += 4 * span) {
        const unsigned parts = live_parts(live, g, 4 * span, 4);
        double* group = block + 2 * g;
        if (parts == 15)
            for (Index k = 0; k < span; k += 4)
                pair_step<INVERSE, false, TOP>(group, span, w1, w2, parts, k, tables);
        else if (parts != 0)
            for (Index k = 0; k < span; k += 4)
                pair_step<INVERSE, true, TOP>(group, span, w1, w2, parts, k, tables);
    }
}

template <bool INVERSE>
void stage_pair(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    if (is_top_from_table(tables, 2 * span))
        stage_pair_of<INVERSE, true>(block, points, span, live, tables);
    else
        stage_pair_of<INVERSE, false>(block, points, span, live, tables);
}

} // namespace

extern const FftKernels AVX512_FFT_FORWARD = {false, first_stages<false>, stage_pair<false>, stage<false>,
                                              staged_rows<false>, split_passes<false>};
extern const FftKernels AVX512_FFT_INVERSE = {true, first_stages<true>, stage_pair<true>, stage<true>,
                                              staged_rows<true>, split_passes<true>};

} // namespace real_fft_steps
