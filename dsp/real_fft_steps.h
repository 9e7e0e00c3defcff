// SPDX-License-Identifier: MIT
// The steps of the real FFT, shared by the full transform (real_fft.cpp)
// and a band's inverse (real_fft_band.cpp); private to dsp/. They work on
// the layout of real_fft.h, the n/2 complex points of the time signal being
// its doubles taken in pairs, and keep the module state of real_fft.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace real_fft_steps {

using Index = std::ptrdiff_t;

// Sizes up to 2^19 samples run the stages from per-stage twiddle copies;
// larger ones read the table as the stages are written out.
constexpr std::int32_t STAGED_MAX_LOG2 = 19;

// bit_reverse of real_fft.h, usable in constant expressions.
constexpr std::int32_t reversed_bits(std::int32_t index, std::int32_t bits)
{
    std::int32_t result = 0;
    for (std::int32_t i = 0; i < bits; ++i) {
        result = 2 * result + (index & 1);
        index >>= 1;
    }
    return result;
}

// ---- set-up ---------------------------------------------------------------

// Chooses the kernels (scalar or AVX2) for this call, and builds the table
// and the twiddle copies for a new size, or for another array than the one
// last filled.
void prepare(double* sine_table, std::int32_t log2_size);

// ---- bit reversal ---------------------------------------------------------
//
// Point p moves to bit_reverse(p) over the `bits` bits of a point index.
// From TILED_MIN_BITS bits on, p = (a, m, c) with a and c of TILE_BITS bits
// each: the tile of the 16 x 16 points sharing m goes to the tile of
// reversed m, transposed, with both 4-bit parts reversed. Tile row a is the
// 16 consecutive points from a * 2^(bits - 4) + 16 m, four cache lines.

constexpr int TILE_BITS = 4;
constexpr int TILE = 1 << TILE_BITS;
constexpr std::int32_t TILED_MIN_BITS = 2 * TILE_BITS;
// The 4-bit numbers with their bits in reverse order.
constexpr std::array<int, TILE> REVERSED_NIBBLES = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

void swap_points(double* data, Index p, Index q);

// Every point, one swap per pair; for fewer than TILED_MIN_BITS bits.
void reverse_points_singly(double* data, std::int32_t bits);

// The rows of tiles m (index 0) and rm (index 1) that swap_tiles reads and
// writes: bit a of read[t] says that row a of tile t is read (a row that is
// not is taken as +0 in both doubles of every point), bit a of written[t]
// that row a of tile t's place is written (a row that is not keeps what it
// held).
struct TileRows {
    unsigned read[2];
    unsigned written[2];
};
constexpr unsigned ALL_ROWS = (1u << TILE) - 1;
constexpr TileRows EVERY_ROW = {{ALL_ROWS, ALL_ROWS}, {ALL_ROWS, ALL_ROWS}};

// What swap_tiles does to each row it writes besides moving its points.
// Stages 1 to 4 (spans 1 to 8) combine only the 16 points of one cell, 16
// consecutive points from a multiple of 16, and each tile row is such a cell:
// with the vector kernels and the per-stage twiddles, swap_tiles runs those
// stages, forward or inverse, on each row it writes, in registers before the
// row's one store, with the same operations as the stages' own kernel. The
// stages then begin at span 16 (staged_butterflies).
enum class RowStages { none, forward, inverse };

// The row work of a bit reversal of `bits` bits in the transform about to
// run (after prepare): stages 1 to 4 from TILED_MIN_BITS bits on where the
// vector kernels run and the stages read per-stage twiddles, else none.
RowStages row_stages(std::int32_t bits, int inverse);

// Tile m and tile rm = reversed m, rm >= m, each moved to the other's place
// (one tile in place when rm == m), every row written going through
// `stages`; for TILED_MIN_BITS bits or more.
void swap_tiles(double* data, std::int32_t bits, Index m, Index rm, const TileRows& rows, RowStages stages);

// The whole bit reversal, one swap per point below TILED_MIN_BITS bits,
// tile by tile from there, with row_stages(bits, inverse) on every row.
// Returns that row work, for staged_butterflies.
RowStages bit_reverse_points(double* data, std::int32_t bits, int inverse);

// ---- stages ---------------------------------------------------------------

// Where the points can be nonzero, after the bit reversal: in cells of
// 2^cell_bits consecutive points, prefix[c] is the number of live cells
// below cell c. A map without `prefix` has every cell live: the full
// transform's. The stages leave out every group of points whose cells are
// all dead, and read the dead cells of a group that they run as +0,
// whatever the memory holds there: every live cell must hold its points.
struct LiveCells {
    const std::int32_t* prefix = nullptr;
    int cell_bits = 0;
};

// The radix-2 stages of the complex transform of `points` points, inverse
// twiddles where `inverse` is nonzero, for sizes up to 2^(STAGED_MAX_LOG2 -
// 1) points; `live` says which groups can be left out, `done` what the bit
// reversal already ran on every live cell (stages 1 to 4, or nothing).
void staged_butterflies(double* data, Index points, int inverse, LiveCells live, RowStages done);

// ---- split step -----------------------------------------------------------

// Pass k of the split step (0 <= k <= n/4), for bins k and k' = n/2 - k,
// both read before either is written, bin k's doubles multiplied by
// scale_k, bin k''s by scale_kp. half is n/2, quarter n/4.
void split_pass(double* data, const double* table, Index half, Index quarter, Index k, int inverse,
                double scale_k, double scale_kp);

// Passes `begin` .. `last` (1 <= begin, last <= n/4), every double read
// through `scale`.
void split_passes(double* data, const double* table, Index half, Index quarter, int inverse, double scale,
                  Index begin, Index last);

} // namespace real_fft_steps
