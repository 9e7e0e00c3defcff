// SPDX-License-Identifier: MIT
// The SIMD128 family's butterfly and twiddle loads, for the files of that
// family only (compiled with -msimd128; WebAssembly's SIMD128 has no fused
// multiply-add). One vector holds one complex point, (re, im). Everything
// here is static: each such file keeps its own copy.
//
// Every product is the scalar butterfly's, operation for operation. A
// twiddle is held as the tables keep their split twiddles: wr = (wr, wr)
// and wis = (-wi, wi), forward signs. With p = (wr br, wr bi) and
// cross = ((-wi) bi, wi br) the forward product is p - cross, that is
// (wr br + wi bi, wr bi - wi br) exactly, since (-wi) bi is -(wi bi) and
// x - (-y) is x + y; the inverse conjugates the twiddle, and its product
// (wr br + (-wi) bi, wr bi - (-wi) br) is p + cross in the same way.
#pragma once

#include "fft_kernels.h"

#include <wasm_simd128.h>

namespace real_fft_steps {

struct Twiddle {
    v128_t wr, wis;
};

template <bool INVERSE>
static inline void butterfly(v128_t& top, v128_t& bottom, Twiddle w)
{
    const v128_t p = wasm_f64x2_mul(w.wr, bottom);
    const v128_t cross = wasm_f64x2_mul(w.wis, wasm_i64x2_shuffle(bottom, bottom, 1, 0));
    const v128_t product = INVERSE ? wasm_f64x2_add(p, cross) : wasm_f64x2_sub(p, cross);
    bottom = wasm_f64x2_sub(top, product);
    top = wasm_f64x2_add(top, product);
}

// (-x, x): the sign of the low lane flipped, exactly.
static inline v128_t negated_low(v128_t x)
{
    return wasm_v128_xor(x, wasm_f64x2_make(-0.0, 0.0));
}

// The twiddle of (wr, wi).
static inline Twiddle twiddle_of(double wr, double wi)
{
    return {wasm_f64x2_splat(wr), negated_low(wasm_f64x2_splat(wi))};
}

// Position k of a span whose twiddles are split (2 <= span <= SPLIT_MAX_SPAN):
// the pair (k, k + 1) from double 4 k of the span's split twiddles, k even.
static inline Twiddle split_twiddle(const double* split, Index k)
{
    const double* pair = split + 4 * (k & ~Index{1}) + 2 * (k & 1);
    return {wasm_v128_load(pair), wasm_v128_load(pair + 4)};
}

// Position k from the copied twiddles (wr, wi).
static inline Twiddle copied_twiddle(const double* copied, Index k)
{
    const v128_t w = wasm_v128_load(copied + 2 * k);
    return {wasm_i64x2_shuffle(w, w, 0, 0), negated_low(wasm_i64x2_shuffle(w, w, 1, 1))};
}

// Position k, and k + span/2, of the top stage that reads the table
// (top_twiddle): (B, A) and (-A, B) with A = T(2k), B = T(n/4 - 2k).
static inline void top_twiddles(const FftTables& tables, Index k, Twiddle* low, Twiddle* high)
{
    const double a = tables.table[2 * k];
    const double b = tables.table[tables.quarter - 2 * k];
    *low = twiddle_of(b, a);
    *high = twiddle_of(-a, b);
}

} // namespace real_fft_steps
