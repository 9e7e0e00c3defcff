// SPDX-License-Identifier: MIT
// The transform's AVX-512 family: the stage passes (stage_passes.h) four
// points a vector; stages 1 to 4 (a block's first stages and the bit
// reversal's rows) and the split passes in the 256-bit cells that the AVX2
// family runs (x86/cells_256.h): the rows gather two points a load, and at
// 512 bits run no faster. Compiled with AVX-512F, DQ, BW and VL and without
// the vectoriser, on x86-64 only; chosen at run time (cpu_features.cpp).
// The file exports its two rows of kernels and nothing else.
#include "stage_passes.h"
#include "x86/cells_256.h"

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

// (-0, 0) on every point: xor'd into (wi, wi) it gives (-wi, wi).
inline __m512d low_signs()
{
    return _mm512_set_pd(0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0);
}

struct Avx512 {
    // The L1 level's stages read the wide split twiddles, four positions a
    // vector; the others split the copied twiddles in registers (the split
    // ones hold two positions a vector).
    static constexpr PassShape SHAPE = {4, {WIDE_SPLIT_MIN_SPAN, WIDE_SPLIT_MAX_SPAN}, 4, 4};

    using Vec = __m512d;
    // Four twiddles, one a point: (wr, wr) and (-wi, wi), forward signs.
    struct Twiddle {
        __m512d wr, wis;
    };

    static Vec load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, Vec v) { _mm512_storeu_pd(p, v); }
    static Vec zero() { return _mm512_setzero_pd(); }

    // The one complex product, lane for lane the scalar butterfly's
    // (docs/design.md, "One complex product").
    template <bool INVERSE>
    static void butterfly(Vec& top, Vec& bottom, const Twiddle& w)
    {
        const __m512d p = _mm512_mul_pd(w.wr, bottom);
        const __m512d cross = _mm512_mul_pd(w.wis, pairs_swapped(bottom));
        const __m512d product = INVERSE ? _mm512_add_pd(p, cross) : _mm512_sub_pd(p, cross);
        bottom = _mm512_sub_pd(top, product);
        top = _mm512_add_pd(top, product);
    }

    static Twiddle copied(const double* w, Index k)
    {
        const __m512d v = _mm512_loadu_pd(w + 2 * k);
        return {even_lanes_twice(v), _mm512_xor_pd(odd_lanes_twice(v), low_signs())};
    }

    static Twiddle split(const double* w, Index k) { return {_mm512_load_pd(w + 4 * k), _mm512_load_pd(w + 4 * k + 8)}; }
    static const double* split_twiddles(const FftTables& tables, Index span)
    {
        return wide_split_twiddles_of(tables, span);
    }

    // Positions k .. k + 3, k a multiple of 4: with A = T(2k) and
    // B = T(n/4 - 2k), `low` is (B, A), `high` (-A, B). Two loads of the
    // table, from T(2k) and ending at T(n/4 - 2k).
    static void top(const FftTables& tables, Index k, Twiddle* low, Twiddle* high)
    {
        const __m512d a = _mm512_loadu_pd(tables.table + 2 * k);                      // A0 . A1 . A2 . A3 .
        const __m512d b = _mm512_loadu_pd(tables.table + tables.quarter - 2 * k - 7);  // . B3 . B2 . B1 . B0
        const __m512d aa = even_lanes_twice(a);
        const __m512d bb = _mm512_mask_permutexvar_pd(b, ALL_LANES, _mm512_set_epi64(1, 1, 3, 3, 5, 5, 7, 7), b);
        *low = {bb, _mm512_xor_pd(aa, low_signs())};
        *high = {_mm512_xor_pd(aa, _mm512_set1_pd(-0.0)), _mm512_xor_pd(bb, low_signs())};
    }
};

} // namespace

extern const FftKernels AVX512_FFT_FORWARD = {false, first_stages<false>, stage_pair<Avx512, false>,
                                              stage<Avx512, false>, staged_rows<false>, split_passes<false>,
                                              stage_triple<Avx512, false>};
extern const FftKernels AVX512_FFT_INVERSE = {true, first_stages<true>, stage_pair<Avx512, true>,
                                              stage<Avx512, true>, staged_rows<true>, split_passes<true>,
                                              stage_triple<Avx512, true>};

} // namespace real_fft_steps
