// SPDX-License-Identifier: MIT
// The transform's SIMD128 family for WebAssembly: one complex point a
// vector (simd128_butterflies.h); stages 1 to 4 on 16 points at a time,
// both for a block's first stages and inside the bit reversal's rows; the
// split step a bin at a time. Compiled with -msimd128 into the SIMD form of
// the WebAssembly program only. Every function has internal linkage: the
// file exports its two rows of kernels and nothing else.
#include "simd128_butterflies.h"

namespace real_fft_steps {
namespace {

// ---- stages 1 to 4 ---------------------------------------------------------------

constexpr Index CELL = 16;

// The twiddle of position k of span L <= 8: stage 1's from the copies, the
// others split.
inline Twiddle first_stage_twiddle(const FftTables& tables, Index span, Index k)
{
    return span == 1 ? copied_twiddle(twiddles_of(tables, 1), 0) : split_twiddle(split_twiddles_of(tables, span), k);
}

// Stages 1 to 4 of one cell of 16 points, v[j] being point j. A cell's
// stages read only its own points, so a block's first stages and the bit
// reversal's rows both run this, and give the same doubles.
template <bool INVERSE>
inline void cell_first_four_stages(v128_t (&v)[CELL], const FftTables& tables)
{
    for (Index span = 1; span < CELL; span *= 2)
        for (Index k = 0; k < span; ++k) {
            const Twiddle w = first_stage_twiddle(tables, span, k);
            for (Index g = 0; g < CELL; g += 2 * span)
                butterfly<INVERSE>(v[g + k], v[g + k + span], w);
        }
}

// A block's first stages: 1 to 4 from 16 points on, one cell at a time (the
// dead cells of a map left out); below, none (the stages of span 1 up run
// them).
template <bool INVERSE>
Index first_stages(double* block, Index points, LiveCells live, const FftTables& tables)
{
    if (points < CELL)
        return 1;
    for (Index c = 0; c < points; c += CELL) {
        if (!group_live(live, c, CELL))
            continue;
        double* p = block + 2 * c;
        v128_t v[CELL];
        for (Index j = 0; j < CELL; ++j)
            v[j] = wasm_v128_load(p + 2 * j);
        cell_first_four_stages<INVERSE>(v, tables);
        for (Index j = 0; j < CELL; ++j)
            wasm_v128_store(p + 2 * j, v[j]);
    }
    return CELL;
}

// The bit reversal's rows with stages 1 to 4: each row's points gathered
// into registers, through the stages, and stored once. A source row that is
// not read points at a row of +0, and a butterfly of +0 and +0 gives +0 in
// all four doubles, so every row is read.
template <bool INVERSE>
void staged_rows(double* out, Index row_stride, const TileSource& source, unsigned written, unsigned,
                 const FftTables& tables)
{
    for (int row = 0; row < TILE; ++row) {
        if ((written >> row & 1) == 0)
            continue;
        const Index c = REVERSED_NIBBLES.of[row];
        v128_t v[CELL];
        for (int j = 0; j < TILE; ++j)
            v[j] = wasm_v128_load(source[REVERSED_NIBBLES.of[j]] + 2 * c);
        cell_first_four_stages<INVERSE>(v, tables);
        double* point = out + 2 * row * row_stride;
        for (int j = 0; j < TILE; ++j)
            wasm_v128_store(point + 2 * j, v[j]);
    }
}

// ---- the upper stages ------------------------------------------------------------

template <bool INVERSE>
inline void butterfly_at(double* top_point, Index span, Twiddle w)
{
    v128_t top = wasm_v128_load(top_point);
    v128_t bottom = wasm_v128_load(top_point + 2 * span);
    butterfly<INVERSE>(top, bottom, w);
    wasm_v128_store(top_point, top);
    wasm_v128_store(top_point + 2 * span, bottom);
}

// The twiddles of one stage: split, copied, or the top stage's from the table.
struct StageTwiddles {
    const double* split;
    const double* copied;
};

inline StageTwiddles stage_twiddles(const FftTables& tables, Index span)
{
    if (is_top_from_table(tables, span))
        return {nullptr, nullptr};
    if (span >= 2 && span <= SPLIT_MAX_SPAN)
        return {split_twiddles_of(tables, span), nullptr};
    return {nullptr, twiddles_of(tables, span)};
}

// Position k of a stage that does not read the table.
inline Twiddle twiddle_at(StageTwiddles w, Index k)
{
    return w.split ? split_twiddle(w.split, k) : copied_twiddle(w.copied, k);
}

// Stage `span` alone over a block, leaving out the groups without a live
// cell.
template <bool INVERSE>
void stage(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const StageTwiddles w = stage_twiddles(tables, span);
    for (Index g = 0; g < points; g += 2 * span) {
        const unsigned mask = live_parts(live, g, 2 * span, 2);
        if (mask == 0)
            continue;
        zero_dead_parts(block, g, 2 * span, 2, mask);
        double* group = block + 2 * g;
        if (w.split || w.copied) {
            for (Index k = 0; k < span; ++k)
                butterfly_at<INVERSE>(group + 2 * k, span, twiddle_at(w, k));
        } else {
            const Index half_span = span / 2;
            for (Index k = 0; k < half_span; ++k) {
                Twiddle low, high;
                top_twiddles(tables, k, &low, &high);
                butterfly_at<INVERSE>(group + 2 * k, span, low);
                butterfly_at<INVERSE>(group + 2 * (k + half_span), span, high);
            }
        }
    }
}

// Positions k of one group through stages `span` and 2 `span`: the points
// (k, k + L, k + 2L, k + 3L).
template <bool INVERSE>
inline void pair_step(double* group, Index span, Twiddle w1, Twiddle w2_low, Twiddle w2_high, Index k)
{
    double* p0 = group + 2 * k;
    double* p1 = p0 + 2 * span;
    double* p2 = p1 + 2 * span;
    double* p3 = p2 + 2 * span;
    v128_t a0 = wasm_v128_load(p0);
    v128_t a1 = wasm_v128_load(p1);
    v128_t a2 = wasm_v128_load(p2);
    v128_t a3 = wasm_v128_load(p3);
    butterfly<INVERSE>(a0, a1, w1);
    butterfly<INVERSE>(a2, a3, w1);
    butterfly<INVERSE>(a0, a2, w2_low);
    butterfly<INVERSE>(a1, a3, w2_high);
    wasm_v128_store(p0, a0);
    wasm_v128_store(p1, a1);
    wasm_v128_store(p2, a2);
    wasm_v128_store(p3, a3);
}

// Both stages' twiddles split (2 <= span, 2 span <= SPLIT_MAX_SPAN).
template <bool INVERSE>
// Two positions a turn, k even, so that each pair of split twiddles is read
// from where it starts.
[[gnu::noinline]] void split_pair_group(double* group, Index span, const double* w1, const double* w2)
{
    for (Index k = 0; k < span; k += 2) {
        const double* first = w1 + 4 * k;
        const double* low = w2 + 4 * k;
        const double* high = w2 + 4 * (k + span);
        for (Index j = 0; j < 2; ++j)
            pair_step<INVERSE>(group, span, {wasm_v128_load(first + 2 * j), wasm_v128_load(first + 4 + 2 * j)},
                               {wasm_v128_load(low + 2 * j), wasm_v128_load(low + 4 + 2 * j)},
                               {wasm_v128_load(high + 2 * j), wasm_v128_load(high + 4 + 2 * j)}, k + j);
    }
}

// Any other pair of stages: the twiddles split or copied, the top stage's
// from the table.
template <bool INVERSE, bool TOP>
[[gnu::noinline]] void other_pair_group(double* group, Index span, StageTwiddles w1, StageTwiddles w2,
                                        const FftTables& tables)
{
    for (Index k = 0; k < span; ++k) {
        const Twiddle first = twiddle_at(w1, k);
        Twiddle low, high;
        if constexpr (TOP) {
            top_twiddles(tables, k, &low, &high);
        } else {
            low = twiddle_at(w2, k);
            high = twiddle_at(w2, k + span);
        }
        pair_step<INVERSE>(group, span, first, low, high, k);
    }
}

// Stages `span` and 2 `span` over a block, group by group, leaving out the
// groups without a live cell.
template <bool INVERSE>
void stage_pair(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const StageTwiddles w1 = stage_twiddles(tables, span);
    const StageTwiddles w2 = stage_twiddles(tables, 2 * span);
    for (Index g = 0; g < points; g += 4 * span) {
        const unsigned mask = live_parts(live, g, 4 * span, 4);
        if (mask == 0)
            continue;
        zero_dead_parts(block, g, 4 * span, 4, mask);
        if (w1.split && w2.split)
            split_pair_group<INVERSE>(block + 2 * g, span, w1.split, w2.split);
        else if (w2.split || w2.copied)
            other_pair_group<INVERSE, false>(block + 2 * g, span, w1, w2, tables);
        else
            other_pair_group<INVERSE, true>(block + 2 * g, span, w1, w2, tables);
    }
}

// ---- split step --------------------------------------------------------------------

// Passes k from `begin` (at least 1) while k is at most `last` and below
// n/4, a bin and its partner k' a pass. The same operations as split_pass,
// lane by lane (x - y as x + (-y), exactly). Returns the first pass not done.
template <bool INVERSE>
Index split_passes(double* data, const double* table, Index half, Index quarter, double scale, Index begin,
                   Index last)
{
    const v128_t scales = wasm_f64x2_splat(scale);
    const v128_t high_negative = wasm_f64x2_make(0.0, -0.0);
    const v128_t low_negative = wasm_f64x2_make(-0.0, 0.0);
    const v128_t halves = wasm_f64x2_splat(0.5);
    const v128_t partner_halves = wasm_f64x2_make(0.5, -0.5);
    const v128_t wr_sign = INVERSE ? wasm_f64x2_splat(-0.0) : wasm_f64x2_splat(0.0);
    Index k = begin;
    for (; k <= last && k < quarter; ++k) {
        const Index kp = half - k;
        const v128_t a = wasm_f64x2_mul(wasm_v128_load(data + 2 * k), scales);   // ar ai
        const v128_t b = wasm_f64x2_mul(wasm_v128_load(data + 2 * kp), scales);  // br bi
        const v128_t sum = wasm_f64x2_add(a, b);                                 // sr si
        const v128_t difference = wasm_f64x2_sub(a, b);                          // dr di
        const v128_t wi = wasm_f64x2_splat(table[k]);
        const v128_t wr = wasm_v128_xor(wasm_f64x2_splat(table[quarter - k]), wr_sign);
        const v128_t ds = wasm_i64x2_shuffle(difference, sum, 0, 3);  // dr si
        const v128_t sd = wasm_i64x2_shuffle(ds, ds, 1, 0);           // si dr
        // (u, v) = (wr dr + wi si, wr si - wi dr)
        const v128_t uv =
            wasm_f64x2_add(wasm_f64x2_mul(wr, ds), wasm_v128_xor(wasm_f64x2_mul(wi, sd), high_negative));
        const v128_t vu = wasm_i64x2_shuffle(uv, uv, 1, 0);
        const v128_t sd_out = wasm_i64x2_shuffle(sum, difference, 0, 3);  // sr di
        // bin k = ((sr + v) 0.5, (di - u) 0.5); bin k' = ((sr - v) 0.5, (di + u) (-0.5))
        wasm_v128_store(data + 2 * k, wasm_f64x2_mul(wasm_f64x2_add(sd_out, wasm_v128_xor(vu, high_negative)), halves));
        wasm_v128_store(data + 2 * kp,
                        wasm_f64x2_mul(wasm_f64x2_add(sd_out, wasm_v128_xor(vu, low_negative)), partner_halves));
    }
    return k;
}

} // namespace

extern const FftKernels SIMD128_FFT_FORWARD = {false, first_stages<false>, stage_pair<false>, stage<false>,
                                               staged_rows<false>, split_passes<false>};
extern const FftKernels SIMD128_FFT_INVERSE = {true, first_stages<true>, stage_pair<true>, stage<true>,
                                               staged_rows<true>, split_passes<true>};

} // namespace real_fft_steps
