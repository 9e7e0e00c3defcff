// SPDX-License-Identifier: MIT
// The transform's SIMD128 family for WebAssembly: the stage passes
// (stage_passes.h) one complex point a vector; stages 1 to 4 on 16 points
// at a time, both for a block's first stages and inside the bit reversal's
// rows; the split step a bin at a time. Compiled with -msimd128 into the
// SIMD form of the WebAssembly program only (SIMD128 has no fused
// multiply-add). The file exports its two rows of kernels and nothing else.
#include "stage_passes.h"

#include <wasm_simd128.h>

namespace real_fft_steps {
namespace {

// (-x, x): the sign of the low lane flipped, exactly.
inline v128_t negated_low(v128_t x)
{
    return wasm_v128_xor(x, wasm_f64x2_make(-0.0, 0.0));
}

struct Simd128 {
    // Two positions a turn with split twiddles, so that each pair of them
    // is read from where it starts.
    static constexpr PassShape SHAPE = {1, {2, SPLIT_MAX_SPAN}, 2, 1};

    using Vec = v128_t;
    // (wr, wr) and (-wi, wi), forward signs, as the tables keep the split
    // twiddles.
    struct Twiddle {
        v128_t wr, wis;
    };

    static Vec load(const double* p) { return wasm_v128_load(p); }
    static void store(double* p, Vec v) { wasm_v128_store(p, v); }
    static Vec zero() { return wasm_f64x2_splat(0.0); }

    // The one complex product, lane for lane the scalar butterfly's
    // (docs/design.md, "One complex product").
    template <bool INVERSE>
    static void butterfly(Vec& top, Vec& bottom, const Twiddle& w)
    {
        const v128_t p = wasm_f64x2_mul(w.wr, bottom);
        const v128_t cross = wasm_f64x2_mul(w.wis, wasm_i64x2_shuffle(bottom, bottom, 1, 0));
        const v128_t product = INVERSE ? wasm_f64x2_add(p, cross) : wasm_f64x2_sub(p, cross);
        bottom = wasm_f64x2_sub(top, product);
        top = wasm_f64x2_add(top, product);
    }

    static Twiddle of(double wr, double wi) { return {wasm_f64x2_splat(wr), negated_low(wasm_f64x2_splat(wi))}; }

    static Twiddle copied(const double* w, Index k)
    {
        const v128_t v = wasm_v128_load(w + 2 * k);
        return {wasm_i64x2_shuffle(v, v, 0, 0), negated_low(wasm_i64x2_shuffle(v, v, 1, 1))};
    }

    // Position k of a span whose twiddles are split: of the pair (k, k + 1)
    // from double 4 k, k even.
    static Twiddle split(const double* w, Index k)
    {
        const double* pair = w + 4 * (k & ~Index{1}) + 2 * (k & 1);
        return {wasm_v128_load(pair), wasm_v128_load(pair + 4)};
    }
    static const double* split_twiddles(const FftTables& tables, Index span) { return split_twiddles_of(tables, span); }

    // Position k, and k + L/2, of the top stage: (B, A) and (-A, B) with
    // A = T(2k), B = T(n/4 - 2k).
    static void top(const FftTables& tables, Index k, Twiddle* low, Twiddle* high)
    {
        const double a = tables.table[2 * k];
        const double b = tables.table[tables.quarter - 2 * k];
        *low = of(b, a);
        *high = of(-a, b);
    }
};

// ---- stages 1 to 4 ---------------------------------------------------------------

constexpr Index CELL = 16;

// The twiddle of position k of span L <= 8: stage 1's from the copies, the
// others split.
inline Simd128::Twiddle first_stage_twiddle(const FftTables& tables, Index span, Index k)
{
    return span == 1 ? Simd128::copied(twiddles_of(tables, 1), 0) : Simd128::split(split_twiddles_of(tables, span), k);
}

// Stages 1 to 4 of one cell of 16 points, v[j] being point j. A cell's
// stages read only its own points, so a block's first stages and the bit
// reversal's rows both run this, and give the same doubles.
template <bool INVERSE>
inline void cell_first_four_stages(v128_t (&v)[CELL], const FftTables& tables)
{
    for (Index span = 1; span < CELL; span *= 2)
        for (Index k = 0; k < span; ++k) {
            const Simd128::Twiddle w = first_stage_twiddle(tables, span, k);
            for (Index g = 0; g < CELL; g += 2 * span)
                Simd128::butterfly<INVERSE>(v[g + k], v[g + k + span], w);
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
// not read points at a row of +0, so every row is read.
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

extern const FftKernels SIMD128_FFT_FORWARD = {false, first_stages<false>, stage_pair<Simd128, false>,
                                               stage<Simd128, false>, staged_rows<false>, split_passes<false>, nullptr};
extern const FftKernels SIMD128_FFT_INVERSE = {true, first_stages<true>, stage_pair<Simd128, true>,
                                               stage<Simd128, true>, staged_rows<true>, split_passes<true>, nullptr};

} // namespace real_fft_steps
