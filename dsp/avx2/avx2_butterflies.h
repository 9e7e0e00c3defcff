// SPDX-License-Identifier: MIT
// The AVX2 family's butterflies and twiddle loads, two butterflies at once,
// for the files of that family only (compiled with -mavx2, never with FMA).
// Everything here is static: each such file keeps its own copy, and no
// caller outside them can be given one by the linker.
//
// Every product is the scalar butterfly's, operation for operation: plain
// multiplies, adds and subtracts, each rounded on its own. Two forms:
//   - a pair twiddle (PairTwiddle), split in registers from copied
//     twiddles (wr0, wi0, wr1, wi1) or from the table itself into
//     (wr0, wr0, wr1, wr1) and (wi0, wi0, wi1, wi1), wi negated for the
//     forward: with p = (wr br, wr bi) and cross = (wi bi, wi br) the
//     product is one add-subtract, lanes p0 - cross0 and p1 + cross1. The
//     forward's (wr br + wi bi, wr bi - wi br) is (wr br - (-wi) bi,
//     wr bi + (-wi) br) exactly, since (-wi) b is -(wi b) and x - (-y) is
//     x + y; the inverse conjugates the twiddle, and its (wr br + (-wi) bi,
//     wr bi - (-wi) br) is (wr br - wi bi, wr bi + wi br) in the same way;
//   - a split twiddle (SplitTwiddle), read as the tables keep it for spans
//     up to SPLIT_MAX_SPAN, (wr, wr) and the inverse's (-wi, wi) lane pair
//     by lane pair: p = (wr br, wr bi), cross = ((-wi) bi, wi br); the
//     inverse's product is p + cross, the forward's p - cross, for the same
//     reasons.
#pragma once

#include "fft_kernels.h"

#include <immintrin.h>

namespace real_fft_steps {

struct PairTwiddle {
    __m256d wr, wi;
};

template <bool INVERSE>
static inline PairTwiddle pair_twiddle(__m256d w)
{
    const __m256d wi = _mm256_permute_pd(w, 0xF);
    return {_mm256_movedup_pd(w), INVERSE ? wi : _mm256_xor_pd(wi, _mm256_set1_pd(-0.0))};
}

static inline void pair_butterfly(__m256d& top, __m256d& bottom, PairTwiddle w)
{
    const __m256d p = _mm256_mul_pd(w.wr, bottom);
    const __m256d cross = _mm256_mul_pd(w.wi, _mm256_permute_pd(bottom, 0x5));
    const __m256d product = _mm256_addsub_pd(p, cross);
    bottom = _mm256_sub_pd(top, product);
    top = _mm256_add_pd(top, product);
}

// The top stage's twiddles (top_twiddle) at positions k and k + 1, split:
// with A = T(2k) and B = T(n/4 - 2k), `low` for positions k, k + 1 is (B, A)
// and `high` for k + n/8, k + 1 + n/8 is (-A, B). Two loads of the table, at
// T(2k) and ending at T(n/4 - 2k).
template <bool INVERSE>
static inline void top_pair_twiddles(const FftTables& tables, Index k, PairTwiddle* low, PairTwiddle* high)
{
    const __m256d a = _mm256_loadu_pd(tables.table + 2 * k);                       // A0 . A1 .
    const __m256d b = _mm256_loadu_pd(tables.table + tables.quarter - 2 * k - 3);  // . B1 . B0
    const __m256d bb = _mm256_permute4x64_pd(b, _MM_SHUFFLE(1, 1, 3, 3));          // B0 B0 B1 B1
    const __m256d aa = _mm256_movedup_pd(a);                                       // A0 A0 A1 A1
    const __m256d negative = _mm256_set1_pd(-0.0);
    const __m256d minus_aa = _mm256_xor_pd(aa, negative);
    *low = {bb, INVERSE ? aa : minus_aa};
    *high = {minus_aa, INVERSE ? bb : _mm256_xor_pd(bb, negative)};
}

template <bool INVERSE>
static inline __m256d split_product(__m256d wr, __m256d wis, __m256d b)
{
    const __m256d p = _mm256_mul_pd(wr, b);
    const __m256d cross = _mm256_mul_pd(wis, _mm256_permute_pd(b, 0x5));
    return INVERSE ? _mm256_add_pd(p, cross) : _mm256_sub_pd(p, cross);
}

struct SplitTwiddle {
    __m256d wr, wis;
};

template <bool INVERSE>
static inline void split_butterfly(__m256d& top, __m256d& bottom, SplitTwiddle w)
{
    const __m256d product = split_product<INVERSE>(w.wr, w.wis, bottom);
    bottom = _mm256_sub_pd(top, product);
    top = _mm256_add_pd(top, product);
}

static inline SplitTwiddle load_split(const double* w)
{
    return {_mm256_load_pd(w), _mm256_load_pd(w + 4)};
}

// The four points (k, k + L, k + 2L, k + 3L) of a group of stages `span`
// and 2 `span`, and the four after them, loaded; with MASKED, the quarters
// whose bit in `live` is clear are read as +0, not loaded.
template <bool MASKED>
static inline void load_quarters(double* group, Index span, unsigned live, Index k, double* (&p)[4], __m256d (&a)[4])
{
    for (int quarter = 0; quarter < 4; ++quarter) {
        p[quarter] = group + 2 * (k + quarter * span);
        a[quarter] = !MASKED || (live >> quarter & 1) ? _mm256_loadu_pd(p[quarter]) : _mm256_setzero_pd();
    }
}

static inline void store_quarters(double* const (&p)[4], const __m256d (&a)[4])
{
    for (int quarter = 0; quarter < 4; ++quarter)
        _mm256_storeu_pd(p[quarter], a[quarter]);
}

} // namespace real_fft_steps
