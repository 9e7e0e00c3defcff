// SPDX-License-Identifier: MIT
// The transform's AVX2 family: two butterflies at once (avx2_butterflies.h)
// in the stage passes; stages 1 to 4 on 16 points at a time in registers,
// both for a block's first stages and inside the bit reversal's rows, and
// two split passes at once (avx2_cells.h). Compiled with -mavx2 and without FMA, on x86-64 only;
// chosen at run time (cpu_features.cpp). Every function has internal
// linkage: the file exports its two rows of kernels and nothing else.
#include "avx2_cells.h"

namespace real_fft_steps {
namespace {

// ---- the upper stages ------------------------------------------------------------

// The top stage alone, its twiddles from the table: one group of n/2 points.
template <bool INVERSE>
void top_stage(double* block, Index span, const FftTables& tables)
{
    const Index half_span = span / 2;
    for (Index k = 0; k < half_span; k += 2) {
        PairTwiddle w[2];
        top_pair_twiddles<INVERSE>(tables, k, &w[0], &w[1]);
        for (int part = 0; part < 2; ++part) {
            double* p0 = block + 2 * (k + part * half_span);
            double* p1 = p0 + 2 * span;
            __m256d top = _mm256_loadu_pd(p0);
            __m256d bottom = _mm256_loadu_pd(p1);
            pair_butterfly(top, bottom, w[part]);
            _mm256_storeu_pd(p0, top);
            _mm256_storeu_pd(p1, bottom);
        }
    }
}

// A stage alone (a last one where the stages do not pair up), span 4 or
// more.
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
        for (Index k = 0; k < span; k += 2) {
            double* p0 = block + 2 * (g + k);
            double* p1 = p0 + 2 * span;
            __m256d top = _mm256_loadu_pd(p0);
            __m256d bottom = _mm256_loadu_pd(p1);
            pair_butterfly(top, bottom, pair_twiddle<INVERSE>(_mm256_loadu_pd(w + 2 * k)));
            _mm256_storeu_pd(p0, top);
            _mm256_storeu_pd(p1, bottom);
        }
    }
}

// Positions k and k + 1 of one group through both stages, the twiddles
// split as the tables keep them (2 span at most SPLIT_MAX_SPAN). With
// MASKED, a first-stage butterfly of two quarters read as +0 is left out,
// since from +0 and +0 a butterfly gives +0 in all four doubles whatever
// its twiddle (+0 + t = +0 - t = +0 for the zero t that the product then
// is).
template <bool INVERSE, bool MASKED>
inline void split_pair_step(double* group, Index span, const double* w1, const double* w2, unsigned live, Index k)
{
    double* p[4];
    __m256d a[4];
    load_quarters<MASKED>(group, span, live, k, p, a);
    const SplitTwiddle w = load_split(w1 + 4 * k);
    if (!MASKED || (live & 3) != 0)
        split_butterfly<INVERSE>(a[0], a[1], w);
    if (!MASKED || (live & 12) != 0)
        split_butterfly<INVERSE>(a[2], a[3], w);
    split_butterfly<INVERSE>(a[0], a[2], load_split(w2 + 4 * k));
    split_butterfly<INVERSE>(a[1], a[3], load_split(w2 + 4 * (k + span)));
    store_quarters(p, a);
}

// The same with the copied twiddles, each split once in registers for the
// two butterflies it serves, or for the top stage (TOP) from the table.
template <bool INVERSE, bool MASKED, bool TOP>
inline void copied_pair_step(double* group, Index span, const double* w1, const double* w2, unsigned live, Index k,
                             const FftTables& tables)
{
    double* p[4];
    __m256d a[4];
    load_quarters<MASKED>(group, span, live, k, p, a);
    const PairTwiddle w = pair_twiddle<INVERSE>(_mm256_loadu_pd(w1 + 2 * k));
    PairTwiddle w_low, w_high;
    if constexpr (TOP) {
        top_pair_twiddles<INVERSE>(tables, k, &w_low, &w_high);
    } else {
        w_low = pair_twiddle<INVERSE>(_mm256_loadu_pd(w2 + 2 * k));
        w_high = pair_twiddle<INVERSE>(_mm256_loadu_pd(w2 + 2 * (k + span)));
    }
    if (!MASKED || (live & 3) != 0)
        pair_butterfly(a[0], a[1], w);
    if (!MASKED || (live & 12) != 0)
        pair_butterfly(a[2], a[3], w);
    pair_butterfly(a[0], a[2], w_low);
    pair_butterfly(a[1], a[3], w_high);
    store_quarters(p, a);
}

template <bool INVERSE, bool MASKED>
inline void split_pair_group(double* group, Index span, const double* w1, const double* w2, unsigned live)
{
    for (Index k = 0; k < span; k += 2)
        split_pair_step<INVERSE, MASKED>(group, span, w1, w2, live, k);
}

// Stages `span` and 2 `span` over a block with split twiddles, group by
// group, leaving out the groups without a live cell. This and
// copied_stage_pair stay out of line: inlined together into stage_pair,
// their loops come out with more instructions.
template <bool INVERSE>
[[gnu::noinline]] void split_stage_pair(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const double* w1 = split_twiddles_of(tables, span);
    const double* w2 = split_twiddles_of(tables, 2 * span);
    for (Index g = 0; g < points; g += 4 * span) {
        const unsigned parts = live_parts(live, g, 4 * span, 4);
        if (parts == 15)
            split_pair_group<INVERSE, false>(block + 2 * g, span, w1, w2, parts);
        else if (parts != 0)
            split_pair_group<INVERSE, true>(block + 2 * g, span, w1, w2, parts);
    }
}

// One group with copied twiddles, whose quarters lie 256 KB and more apart
// and come from L3: four positions a turn, so that each turn reads and
// writes whole cache lines of the four quarters and of the twiddles.
template <bool INVERSE, bool MASKED, bool TOP>
inline void copied_pair_group(double* group, Index span, const double* w1, const double* w2, unsigned live,
                              const FftTables& tables)
{
    static_assert(SPLIT_MAX_SPAN % 4 == 0, "a span with copied twiddles, above SPLIT_MAX_SPAN, is a multiple of 4");
    for (Index k = 0; k < span; k += 4) {
        copied_pair_step<INVERSE, MASKED, TOP>(group, span, w1, w2, live, k, tables);
        copied_pair_step<INVERSE, MASKED, TOP>(group, span, w1, w2, live, k + 2, tables);
    }
}

template <bool INVERSE, bool TOP>
[[gnu::noinline]] void copied_stage_pair(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const double* w1 = twiddles_of(tables, span);
    const double* w2 = TOP ? nullptr : twiddles_of(tables, 2 * span);
    for (Index g = 0; g < points; g += 4 * span) {
        const unsigned parts = live_parts(live, g, 4 * span, 4);
        if (parts == 15)
            copied_pair_group<INVERSE, false, TOP>(block + 2 * g, span, w1, w2, parts, tables);
        else if (parts != 0)
            copied_pair_group<INVERSE, true, TOP>(block + 2 * g, span, w1, w2, parts, tables);
    }
}

// Stages `span` and 2 `span`: split twiddles up to SPLIT_MAX_SPAN, copied
// ones above, the table's for the top stage.
template <bool INVERSE>
void stage_pair(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    if (2 * span <= SPLIT_MAX_SPAN)
        split_stage_pair<INVERSE>(block, points, span, live, tables);
    else if (is_top_from_table(tables, 2 * span))
        copied_stage_pair<INVERSE, true>(block, points, span, live, tables);
    else
        copied_stage_pair<INVERSE, false>(block, points, span, live, tables);
}

} // namespace

extern const FftKernels AVX2_FFT_FORWARD = {false, first_stages<false>, stage_pair<false>, stage<false>,
                                            staged_rows<false>, split_passes<false>};
extern const FftKernels AVX2_FFT_INVERSE = {true, first_stages<true>, stage_pair<true>, stage<true>,
                                            staged_rows<true>, split_passes<true>};

} // namespace real_fft_steps
