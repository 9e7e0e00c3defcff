// SPDX-License-Identifier: MIT
// The transform's tables: the caller's sine table, T(i) = sin(i 2pi/n) for
// i = 0 .. n/4, and the per-stage twiddles derived from it, kept in one
// record that is rebuilt when the size or the table array changes. Not
// reentrant: one thread, one table array. Private to dsp/.
//
// The helpers here are static, so that each file that includes this header,
// the vector kernels' files included, compiles its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace real_fft_steps {

using Index = std::ptrdiff_t;

// Sizes up to 2^19 samples run the stages from per-stage twiddle copies;
// larger ones read the table as the stages are written out.
constexpr std::int32_t STAGED_MAX_LOG2 = 19;

// From 2^16 samples on the top stage reads its twiddles from the table
// itself, which holds them at a stride of 2 (top_twiddle).
constexpr std::int32_t TOP_FROM_TABLE_MIN_LOG2 = 16;

// The spans whose twiddles are also kept split for the vector kernels: the
// stages that run in L1 and L2 blocks.
constexpr Index SPLIT_MAX_SPAN = 8192;

// The spans whose twiddles are kept split four positions at a time too,
// for the 512-bit kernels: the stages of the L1 level.
constexpr Index WIDE_SPLIT_MIN_SPAN = 4;
constexpr Index WIDE_SPLIT_MAX_SPAN = 512;

struct FftTables {
    const double* table = nullptr;     // the sine table last built; none yet
    std::int32_t log2_size = 0;        // of that build
    Index size = 0;                    // n
    Index quarter = 0;                 // n/4, the table's last entry
    bool have_stage_twiddles = false;  // n <= 2^STAGED_MAX_LOG2
    bool top_from_table = false;       // the top stage, span n/4, has no copy
    // Stage L's L twiddles (wr, wi) for positions 0 .. L-1 from double
    // 2(L - 1), forward signs (wr already negated where 2k >= L). Below
    // 2^16 samples every stage up to L = n/4 has a copy, n/2 - 1 twiddles;
    // from there the top stage has none and the copies take n/4 - 1, 2 MB
    // at 2^19.
    double stage_twiddles[2 * ((1 << STAGED_MAX_LOG2) / 4 - 1)] {};
    // The twiddles of spans 2 .. SPLIT_MAX_SPAN split: per pair of positions
    // (k, k + 1) of span L, from double 4 (L - 2) + 4 k, the vectors (wr_k,
    // wr_k, wr_k+1, wr_k+1) and (-wi_k, wi_k, -wi_k+1, wi_k+1), forward
    // signs, as the one complex product takes them. 512 KB, twice
    // the copies' bytes for those spans: the passes over an L2 block still
    // come out faster without the copies' permutes and sign flips.
    alignas(32) double split_twiddles[4 * (2 * SPLIT_MAX_SPAN - 2)] {};
    // The same for spans 4 .. WIDE_SPLIT_MAX_SPAN, four positions k .. k + 3
    // at a time, from double 4 (L - 4) + 4 k: 32 KB.
    alignas(64) double wide_split_twiddles[4 * (2 * WIDE_SPLIT_MAX_SPAN - WIDE_SPLIT_MIN_SPAN)] {};
};

static_assert(2 * ((1 << (TOP_FROM_TABLE_MIN_LOG2 - 1)) / 2 - 1) <= sizeof(FftTables::stage_twiddles) / sizeof(double),
              "the largest size that copies every stage fits");

// The tables for a transform of 2^log2_size samples in `sine_table`, built
// when the size or the array differs from the last build's.
const FftTables& fft_tables(double* sine_table, std::int32_t log2_size);

// The copied twiddles of stage `span`.
static inline const double* twiddles_of(const FftTables& tables, Index span)
{
    return tables.stage_twiddles + 2 * (span - 1);
}

// The split twiddles of stage `span`, 2 <= span <= SPLIT_MAX_SPAN.
static inline const double* split_twiddles_of(const FftTables& tables, Index span)
{
    return tables.split_twiddles + 4 * (span - 2);
}

// The wide split twiddles of stage `span`, WIDE_SPLIT_MIN_SPAN <= span <=
// WIDE_SPLIT_MAX_SPAN.
static inline const double* wide_split_twiddles_of(const FftTables& tables, Index span)
{
    return tables.wide_split_twiddles + 4 * (span - WIDE_SPLIT_MIN_SPAN);
}

// True when stage `span` is the top stage and reads the table.
static inline bool is_top_from_table(const FftTables& tables, Index span)
{
    return tables.top_from_table && span == tables.quarter;
}

// The twiddle of position k in the stage of span L: (cos(pi k/L), sin(pi k/L))
// read from the quarter-wave table, forward signs.
static inline void stage_twiddle(const double* table, Index size, Index quarter, Index span, Index k, double* wr,
                                 double* wi)
{
    const Index stride = size / (2 * span);
    const Index r = 2 * k <= span ? k * stride : (span - k) * stride;
    *wr = 2 * k >= span ? -table[quarter - r] : table[quarter - r];
    *wi = table[r];
}

// The top stage's twiddles, span n/4, stride 2: with A = T(2k) and
// B = T(n/4 - 2k), position k (0 <= k < n/8) is (B, A) and position
// k + n/8 is (-A, B), exactly what stage_twiddle gives.
static inline void top_twiddle(const FftTables& tables, Index k, bool upper, double* wr, double* wi)
{
    const double a = tables.table[2 * k];
    const double b = tables.table[tables.quarter - 2 * k];
    *wr = upper ? -a : b;
    *wi = upper ? b : a;
}

} // namespace real_fft_steps
