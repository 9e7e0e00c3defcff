// SPDX-License-Identifier: MIT
// The steps of the real FFT, shared by the full transform (real_fft.cpp)
// and a band's inverse (real_fft_band.cpp); private to dsp/. They work on
// the layout of real_fft.h, the n/2 complex points of the time signal being
// its doubles taken in pairs, with the tables of fft_tables.h and a row of
// kernels (fft_kernels.h) chosen for the call.
#pragma once

#include "fft_kernels.h"

namespace real_fft_steps {

// ---- bit reversal (bit_reversal.cpp) -------------------------------------------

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

// What the bit reversal does to each row it writes besides moving its
// points: the kernels' stages 1 to 4 (FftKernels::staged_rows), where the
// family has them, the stages read per-stage twiddles and the reversal is
// tiled (`bits` at least TILED_MIN_BITS); else null, nothing. The stages
// then begin at span 16 (staged_butterflies).
using RowStages = void (*)(double* out, Index row_stride, const TileSource& source, unsigned written, unsigned read,
                           const FftTables& tables);
RowStages row_stages(const FftKernels& kernels, const FftTables& tables, std::int32_t bits);

// Tile m and tile rm = reversed m, rm >= m, each moved to the other's place
// (one tile in place when rm == m), every row written going through
// `stages` where they are not null; for TILED_MIN_BITS bits or more.
void swap_tiles(double* data, std::int32_t bits, Index m, Index rm, const TileRows& rows, RowStages stages,
                const FftTables& tables);

// The whole bit reversal, one swap per point below TILED_MIN_BITS bits,
// tile by tile from there, with row_stages on every row. Returns the span
// that the stages begin at: 16 after stages 1 to 4, else 1.
Index bit_reverse_points(double* data, std::int32_t bits, const FftKernels& kernels, const FftTables& tables);

// ---- stages (real_fft.cpp, fft_scalar.cpp) -------------------------------------

// The radix-2 stages of the complex transform of `points` points, for sizes
// up to 2^(STAGED_MAX_LOG2 - 1) points, from span `first_span` (1, or 16
// after a bit reversal that ran stages 1 to 4); `live` says which groups can
// be left out.
void staged_butterflies(double* data, Index points, const FftKernels& kernels, LiveCells live, Index first_span,
                        const FftTables& tables);

// The stages written out, reading the table itself, for sizes beyond the
// per-stage twiddles: scalar, for every family.
void table_butterflies(double* data, const double* table, Index size, Index quarter, bool inverse);

// ---- split step (real_fft.cpp) ----------------------------------------------

// Pass k of the split step (0 <= k <= n/4), for bins k and k' = n/2 - k,
// both read before either is written, bin k's doubles multiplied by
// scale_k, bin k''s by scale_kp. half is n/2, quarter n/4.
void split_pass(double* data, const double* table, Index half, Index quarter, Index k, bool inverse, double scale_k,
                double scale_kp);

// Passes `begin` .. `last` (1 <= begin, last <= n/4), every double read
// through `scale`.
void split_passes(double* data, const double* table, Index half, Index quarter, const FftKernels& kernels,
                  double scale, Index begin, Index last);

} // namespace real_fft_steps
