// SPDX-License-Identifier: MIT
// A family of the transform's kernels for one direction, as a row of
// function pointers that the schedule (real_fft.cpp), the bit reversal and
// the split call. Each family lives in files of its own (fft_scalar.cpp,
// avx2/, avx512/, simd128/), its stage passes instantiated from
// stage_passes.h, and gives, kernel for kernel, the same doubles as the
// scalar family; cpu_features.cpp chooses the family for a call. Private to
// dsp/.
#pragma once

#include "fft_tables.h"
#include "live_cells.h"

namespace real_fft_steps {

// bit_reverse of real_fft.h, usable in constant expressions; static, so
// that each file compiles its own copy.
static constexpr std::int32_t reversed_bits(std::int32_t index, std::int32_t bits)
{
    std::int32_t result = 0;
    for (std::int32_t i = 0; i < bits; ++i) {
        result = 2 * result + (index & 1);
        index >>= 1;
    }
    return result;
}

// ---- the bit reversal's tiles ------------------------------------------------
//
// Point p moves to bit_reverse(p) over the `bits` bits of a point index.
// From TILED_MIN_BITS bits on, p = (a, m, c) with a and c of TILE_BITS bits
// each: the tile of the 16 x 16 points sharing m goes to the tile of
// reversed m, transposed, with both 4-bit parts reversed. Tile row a is the
// 16 consecutive points from a * 2^(bits - 4) + 16 m, four cache lines.

constexpr int TILE_BITS = 4;
constexpr int TILE = 1 << TILE_BITS;
constexpr std::int32_t TILED_MIN_BITS = 2 * TILE_BITS;

// The 4-bit numbers with their bits in reverse order: a plain array, which
// a kernel indexes without a call.
struct ReversedNibbles {
    int of[TILE];
};
static constexpr ReversedNibbles reversed_nibbles()
{
    ReversedNibbles nibbles {};
    for (int i = 0; i < TILE; ++i)
        nibbles.of[i] = reversed_bits(i, TILE_BITS);
    return nibbles;
}
constexpr ReversedNibbles REVERSED_NIBBLES = reversed_nibbles();

// Row r of a tile that the bit reversal writes lies 2 r row_stride doubles
// from its first point; its point j is the point 2 c doubles into
// source[REVERSED_NIBBLES.of[j]], with c = REVERSED_NIBBLES.of[r]. A source
// row that is not read points at a row of +0.
using TileSource = const double* [TILE];

// ---- the row of kernels --------------------------------------------------------

struct FftKernels {
    bool inverse;

    // The family's first stages over a block of `points` points from span
    // 1, the groups without a live cell left out; returns the span of the
    // first stage it did not run (1 where it runs none).
    Index (*first_stages)(double* block, Index points, LiveCells live, const FftTables& tables);

    // Stages `span` and 2 `span` over a block: each group of four points
    // (k, k + L, k + 2L, k + 3L) goes through both before the next is read.
    void (*stage_pair)(double* block, Index points, Index span, LiveCells live, const FftTables& tables);

    // Stage `span` alone over a block.
    void (*stage)(double* block, Index points, Index span, LiveCells live, const FftTables& tables);

    // Null, or the bit reversal's rows through stages 1 to 4: each row
    // that `written` names gathered from `source`, the source rows not
    // `read` being +0, through the stages and stored once. Stages 1 to 4
    // combine only the 16 points of one cell, 16 consecutive points from a
    // multiple of 16, and each tile row is such a cell: the same operations
    // as the stages' own kernels.
    void (*staged_rows)(double* out, Index row_stride, const TileSource& source, unsigned written, unsigned read,
                        const FftTables& tables);

    // Split passes k from `begin` (at least 1) while the family can run
    // them, up to `last` and below n/4, each double read through `scale`;
    // returns the first pass not done.
    Index (*split_passes)(double* data, const double* table, Index half, Index quarter, double scale, Index begin,
                          Index last);

    // Null, or stages `span`, 2 `span` and 4 `span` over a block of the L1
    // level (never the top stage): each group of eight points goes through
    // all three before the next is read.
    void (*stage_triple)(double* block, Index points, Index span, LiveCells live, const FftTables& tables);
};

} // namespace real_fft_steps
