// SPDX-License-Identifier: MIT
// The 256-bit cells that the AVX2 and AVX-512 families share: stages 1 to 4
// on 16 points at a time in registers, for a block's first stages and
// inside the bit reversal's rows, and the split passes two bins at a time,
// with the butterfly they take. Included by each family's file and
// compiled there with its own flags, never with FMA; everything here sits
// in an anonymous namespace, so that each file keeps its own copy and no
// caller outside them can be given one by the linker.
#pragma once

#include "fft_kernels.h"

#include <immintrin.h>

namespace real_fft_steps {
namespace {

// Two twiddles, one a point: (wr, wr) and (-wi, wi), forward signs.
struct SplitTwiddle {
    __m256d wr, wis;
};

// The one complex product, lane for lane the scalar butterfly's
// (docs/design.md, "One complex product").
template <bool INVERSE>
inline void split_butterfly(__m256d& top, __m256d& bottom, SplitTwiddle w)
{
    const __m256d p = _mm256_mul_pd(w.wr, bottom);
    const __m256d cross = _mm256_mul_pd(w.wis, _mm256_permute_pd(bottom, 0x5));
    const __m256d product = INVERSE ? _mm256_add_pd(p, cross) : _mm256_sub_pd(p, cross);
    bottom = _mm256_sub_pd(top, product);
    top = _mm256_add_pd(top, product);
}

// Two positions of split twiddles, as the tables keep them.
inline SplitTwiddle load_split(const double* w)
{
    return {_mm256_load_pd(w), _mm256_load_pd(w + 4)};
}

// Two positions of copied twiddles (wr0, wi0, wr1, wi1), split in registers.
inline SplitTwiddle split_copied(const double* w)
{
    const __m256d v = _mm256_loadu_pd(w);
    return {_mm256_movedup_pd(v), _mm256_xor_pd(_mm256_permute_pd(v, 0xF), _mm256_set_pd(0.0, -0.0, 0.0, -0.0))};
}

// The top stage's twiddles (top_twiddle) at positions k and k + 1: with
// A = T(2k) and B = T(n/4 - 2k), `low` is (B, A) and `high`, for k + n/8 and
// k + 1 + n/8, is (-A, B). Two loads of the table, at T(2k) and ending at
// T(n/4 - 2k).
inline void top_split_twiddles(const FftTables& tables, Index k, SplitTwiddle* low, SplitTwiddle* high)
{
    const __m256d a = _mm256_loadu_pd(tables.table + 2 * k);                       // A0 . A1 .
    const __m256d b = _mm256_loadu_pd(tables.table + tables.quarter - 2 * k - 3);  // . B1 . B0
    const __m256d bb = _mm256_permute4x64_pd(b, _MM_SHUFFLE(1, 1, 3, 3));          // B0 B0 B1 B1
    const __m256d aa = _mm256_movedup_pd(a);                                       // A0 A0 A1 A1
    const __m256d signs = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
    *low = {bb, _mm256_xor_pd(aa, signs)};
    *high = {_mm256_xor_pd(aa, _mm256_set1_pd(-0.0)), _mm256_xor_pd(bb, signs)};
}

// ---- stages 1 to 4 ---------------------------------------------------------------

// The twiddles of stages 1 to 4: stage 1's (1, 0) at both positions, stage
// 2's pair, stage 3's two pairs, and stage 4's four pairs in memory.
struct FirstStageTwiddles {
    SplitTwiddle w1, w2, w4[2];
    const double* w8;
};

// Stage 1's twiddle, (1, 0), at both positions.
inline SplitTwiddle first_stage_twiddle(const FftTables& tables)
{
    const double* w1 = twiddles_of(tables, 1);
    return {_mm256_set1_pd(w1[0]), _mm256_set_pd(w1[1], -w1[1], w1[1], -w1[1])};
}

inline FirstStageTwiddles first_stage_twiddles(const FftTables& tables)
{
    return {first_stage_twiddle(tables), load_split(split_twiddles_of(tables, 2)),
            {load_split(split_twiddles_of(tables, 4)), load_split(split_twiddles_of(tables, 4) + 8)},
            split_twiddles_of(tables, 8)};
}

// Every four points of a cell live.
constexpr unsigned ALL_QUADS = 0xF;

// Stages 1 to 4 of one cell of 16 points, in registers: v[j] holds points
// 2j and 2j + 1, before and after. A cell's stages read only its own
// points, so a block's first stages and the bit reversal's rows both run
// this. Bit `quad` of `quads` clear says that points 4 quad to 4 quad + 3
// are +0: their butterflies of stages 1 and 2, and those of stage 3 where
// the other four points of their eight are +0 too, are left out, as they
// would write +0 (docs/design.md, "The band inverse's exactness").
template <bool INVERSE>
inline void cell_first_four_stages(__m256d (&v)[8], const FirstStageTwiddles& twiddles, unsigned quads)
{
    // Stages 1 and 2 on each four points: (0, 1) and (2, 3) through
    // stage 1, then (0, 2) and (1, 3) through stage 2.
    for (int quad = 0; quad < 4; ++quad) {
        if ((quads >> quad & 1) == 0)
            continue;
        __m256d top = _mm256_permute2f128_pd(v[2 * quad], v[2 * quad + 1], 0x20);
        __m256d bottom = _mm256_permute2f128_pd(v[2 * quad], v[2 * quad + 1], 0x31);
        split_butterfly<INVERSE>(top, bottom, twiddles.w1);
        v[2 * quad] = _mm256_permute2f128_pd(top, bottom, 0x20);
        v[2 * quad + 1] = _mm256_permute2f128_pd(top, bottom, 0x31);
        split_butterfly<INVERSE>(v[2 * quad], v[2 * quad + 1], twiddles.w2);
    }
    // Stage 3: points j and j + 4 of each eight, positions (0, 1) and (2, 3).
    for (int e = 0; e < 8; e += 4) {
        if ((quads >> (e / 2) & 3) == 0)
            continue;
        split_butterfly<INVERSE>(v[e], v[e + 2], twiddles.w4[0]);
        split_butterfly<INVERSE>(v[e + 1], v[e + 3], twiddles.w4[1]);
    }
    // Stage 4: points j and j + 8.
    for (int j = 0; j < 4; ++j)
        split_butterfly<INVERSE>(v[j], v[j + 4], load_split(twiddles.w8 + 8 * j));
}

// Stages 1 and 2 over a block of 4 to 15 points, four consecutive points at
// a time; with a map, a cell at a time, leaving out the dead cells.
template <bool INVERSE>
void first_two_stages(double* block, Index points, LiveCells live, const FftTables& tables)
{
    const SplitTwiddle t1 = first_stage_twiddle(tables);
    const SplitTwiddle t2 = split_copied(twiddles_of(tables, 2));
    const Index step = live.prefix ? Index{1} << live.cell_bits : points;
    for (Index c = 0; c < points; c += step) {
        if (!group_live(live, c, step))
            continue;
        for (Index g = c; g < c + step; g += 4) {
            double* p = block + 2 * g;
            const __m256d v01 = _mm256_loadu_pd(p);
            const __m256d v23 = _mm256_loadu_pd(p + 4);
            __m256d top = _mm256_permute2f128_pd(v01, v23, 0x20);     // points 0, 2
            __m256d bottom = _mm256_permute2f128_pd(v01, v23, 0x31);  // points 1, 3
            split_butterfly<INVERSE>(top, bottom, t1);
            __m256d top2 = _mm256_permute2f128_pd(top, bottom, 0x20);     // 0, 1
            __m256d bottom2 = _mm256_permute2f128_pd(top, bottom, 0x31);  // 2, 3
            split_butterfly<INVERSE>(top2, bottom2, t2);
            _mm256_storeu_pd(p, top2);
            _mm256_storeu_pd(p + 4, bottom2);
        }
    }
}

// Stage 1 of a block of 2 points: one butterfly, in the low lanes.
template <bool INVERSE>
void first_stage_of_two(double* block, const FftTables& tables)
{
    const SplitTwiddle t1 = first_stage_twiddle(tables);
    __m256d top = _mm256_set_m128d(_mm_setzero_pd(), _mm_loadu_pd(block));
    __m256d bottom = _mm256_set_m128d(_mm_setzero_pd(), _mm_loadu_pd(block + 2));
    split_butterfly<INVERSE>(top, bottom, t1);
    _mm_storeu_pd(block, _mm256_castpd256_pd128(top));
    _mm_storeu_pd(block + 2, _mm256_castpd256_pd128(bottom));
}

// A block's first stages: 1 to 4 from 16 points on, one cell at a time
// (the dead cells of a map left out), else 1 and 2, else 1.
template <bool INVERSE>
Index first_stages(double* block, Index points, LiveCells live, const FftTables& tables)
{
    if (points < 4) {
        first_stage_of_two<INVERSE>(block, tables);
        return 2;
    }
    if (points < 16) {
        first_two_stages<INVERSE>(block, points, live, tables);
        return 4;
    }
    const FirstStageTwiddles twiddles = first_stage_twiddles(tables);
    constexpr Index CELL = 16;
    for (Index c = 0; c < points; c += CELL) {
        if (!group_live(live, c, CELL))
            continue;
        double* p = block + 2 * c;
        __m256d v[8];
        for (int j = 0; j < 8; ++j)
            v[j] = _mm256_loadu_pd(p + 4 * j);
        cell_first_four_stages<INVERSE>(v, twiddles, ALL_QUADS);
        for (int j = 0; j < 8; ++j)
            _mm256_storeu_pd(p + 4 * j, v[j]);
    }
    return 16;
}

// The four points 4 quad to 4 quad + 3 of every row that the bit reversal
// writes come from source rows r, r + 4, r + 8 and r + 12, with r the
// reversed two bits of quad: bit `quad` of the result is set where one of
// them is among the rows `read`, the others being +0.
inline unsigned live_quads(unsigned read)
{
    constexpr unsigned SOURCE_ROWS[4] = {0x1111u << reversed_bits(0, 2), 0x1111u << reversed_bits(1, 2),
                                         0x1111u << reversed_bits(2, 2), 0x1111u << reversed_bits(3, 2)};
    unsigned quads = 0;
    for (int quad = 0; quad < 4; ++quad)
        quads |= (read & SOURCE_ROWS[quad]) != 0 ? 1u << quad : 0u;
    return quads;
}

// The bit reversal's rows with stages 1 to 4: each row's points gathered
// into registers, two to a vector, through the stages, and stored once.
// Four points that come from rows not `read` are +0, and are not loaded.
template <bool INVERSE>
void staged_rows(double* out, Index row_stride, const TileSource& source, unsigned written, unsigned read,
                 const FftTables& tables)
{
    const FirstStageTwiddles twiddles = first_stage_twiddles(tables);
    const unsigned quads = live_quads(read);
    for (int row = 0; row < TILE; ++row) {
        if ((written >> row & 1) == 0)
            continue;
        const Index c = REVERSED_NIBBLES.of[row];
        __m256d v[8];
        for (int j = 0; j < 8; ++j)
            v[j] = (quads >> (j / 2) & 1) == 0
                       ? _mm256_setzero_pd()
                       : _mm256_set_m128d(_mm_loadu_pd(source[REVERSED_NIBBLES.of[2 * j + 1]] + 2 * c),
                                          _mm_loadu_pd(source[REVERSED_NIBBLES.of[2 * j]] + 2 * c));
        cell_first_four_stages<INVERSE>(v, twiddles, quads);
        double* point = out + 2 * row * row_stride;
        for (int j = 0; j < 8; ++j)
            _mm256_storeu_pd(point + 4 * j, v[j]);
    }
}

// ---- split step --------------------------------------------------------------------

// Passes k and k + 1 at once from k = `begin` (at least 1) while k + 1 is at
// most `last` and below n/4: their bins and their partners' (k' - 1, k')
// are four distinct bins. The same operations as split_pass, lane by lane
// (x - y as x + (-y), exactly). Returns the first pass not done.
template <bool INVERSE>
Index split_passes(double* data, const double* table, Index half, Index quarter, double scale, Index begin,
                   Index last)
{
    const __m256d scales = _mm256_set1_pd(scale);
    const __m256d odd_negative = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    const __m256d even_negative = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
    const __m256d halves = _mm256_set1_pd(0.5);
    const __m256d partner_halves = _mm256_set_pd(-0.5, 0.5, -0.5, 0.5);
    const __m256d wr_sign = INVERSE ? _mm256_set1_pd(-0.0) : _mm256_setzero_pd();
    Index k = begin;
    for (; k + 1 <= last && k + 1 < quarter; k += 2) {
        const Index kp = half - k;
        const __m256d a = _mm256_mul_pd(_mm256_loadu_pd(data + 2 * k), scales);   // ar0 ai0 ar1 ai1
        const __m256d b_reversed = _mm256_loadu_pd(data + 2 * (kp - 1));          // bins k'-1, k'
        const __m256d b = _mm256_mul_pd(_mm256_permute2f128_pd(b_reversed, b_reversed, 0x01), scales);
        const __m256d sum = _mm256_add_pd(a, b);         // sr0 si0 sr1 si1
        const __m256d difference = _mm256_sub_pd(a, b);  // dr0 di0 dr1 di1
        // wi = T(k), T(k+1); wr = T(n/4 - k), T(n/4 - k - 1), each twice.
        const __m128d wi_pair = _mm_loadu_pd(table + k);
        const __m128d wr_pair = _mm_loadu_pd(table + quarter - k - 1);
        const __m256d wi = _mm256_permute_pd(_mm256_set_m128d(wi_pair, wi_pair), 0xC);
        const __m256d wr = _mm256_xor_pd(_mm256_permute_pd(_mm256_set_m128d(wr_pair, wr_pair), 0x3), wr_sign);
        const __m256d ds = _mm256_blend_pd(difference, sum, 0xA);  // dr0 si0 dr1 si1
        const __m256d sd = _mm256_permute_pd(ds, 0x5);             // si0 dr0 si1 dr1
        // (u, v) = (wr dr + wi si, wr si - wi dr)
        const __m256d uv = _mm256_add_pd(_mm256_mul_pd(wr, ds), _mm256_xor_pd(_mm256_mul_pd(wi, sd), odd_negative));
        const __m256d vu = _mm256_permute_pd(uv, 0x5);
        const __m256d sd_out = _mm256_blend_pd(sum, difference, 0xA);  // sr0 di0 sr1 di1
        // bin k = ((sr + v) 0.5, (di - u) 0.5); bin k' = ((sr - v) 0.5, (di + u) (-0.5))
        const __m256d bin_k = _mm256_mul_pd(_mm256_add_pd(sd_out, _mm256_xor_pd(vu, odd_negative)), halves);
        const __m256d bin_kp =
            _mm256_mul_pd(_mm256_add_pd(sd_out, _mm256_xor_pd(vu, even_negative)), partner_halves);
        _mm256_storeu_pd(data + 2 * k, bin_k);
        _mm256_storeu_pd(data + 2 * (kp - 1), _mm256_permute2f128_pd(bin_kp, bin_kp, 0x01));
    }
    return k;
}

} // namespace
} // namespace real_fft_steps
