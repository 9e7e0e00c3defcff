// SPDX-License-Identifier: MIT
// The transform's bit reversal: point p to point bit_reverse(p), one swap
// per pair below TILED_MIN_BITS bits, 16 x 16 tiles of points from there
// (fft_kernels.h), each row written going through the kernels' stages 1 to
// 4 where the family has them. It moves doubles and computes none of its
// own.
#include "real_fft.h"
#include "real_fft_steps.h"

#include <algorithm>
#include <cstring>

namespace real_fft_steps {
namespace {

void swap_points(double* data, Index p, Index q)
{
    const double re = data[2 * p];
    const double im = data[2 * p + 1];
    data[2 * p] = data[2 * q];
    data[2 * p + 1] = data[2 * q + 1];
    data[2 * q] = re;
    data[2 * q + 1] = im;
}

// The rows of a tile that `written` names, each moved from `source`
// (TileSource) to its place from `out`.
void move_rows(double* out, Index row_stride, const TileSource& source, unsigned written)
{
    for (int row = 0; row < TILE; ++row) {
        if ((written >> row & 1) == 0)
            continue;
        double* point = out + 2 * row * row_stride;
        const int c = REVERSED_NIBBLES.of[row];
        // A point's two doubles move as one 16-byte copy.
        for (int column = 0; column < TILE; ++column)
            std::memcpy(point + 2 * column, source[REVERSED_NIBBLES.of[column]] + 2 * c, 2 * sizeof(double));
    }
}

// A tile pair's copies as read, 8 KB, static: the run needs little stack.
double tile_copy[2][TILE][2 * TILE];
const double ZERO_ROW[2 * TILE] = {};

} // namespace

void reverse_points_singly(double* data, std::int32_t bits)
{
    const Index count = Index{1} << bits;
    for (Index p = 0; p < count; ++p) {
        const Index q = reversed_bits(static_cast<std::int32_t>(p), bits);
        if (q > p)
            swap_points(data, p, q);
    }
}

RowStages row_stages(const FftKernels& kernels, const FftTables& tables, std::int32_t bits)
{
    return tables.have_stage_twiddles && bits >= TILED_MIN_BITS ? kernels.staged_rows : nullptr;
}

void swap_tiles(double* data, std::int32_t bits, Index m, Index rm, const TileRows& rows, RowStages stages,
                const FftTables& tables)
{
    const Index row_stride = (Index{1} << bits) / TILE;  // points between rows a and a + 1
    const Index origin[2] = {m * TILE, rm * TILE};
    const int tiles = rm == m ? 1 : 2;
    // Row a of tile `tile`, as read: a copy, or +0 for a row that is not read.
    TileSource source[2];
    for (int tile = 0; tile < tiles; ++tile)
        for (int a = 0; a < TILE; ++a) {
            const double* row = data + 2 * (a * row_stride + origin[tile]);
            const bool read = (rows.read[tile] >> a & 1) != 0;
            if (read)
                std::copy(row, row + 2 * TILE, tile_copy[tile][a]);
            source[tile][a] = read ? tile_copy[tile][a] : ZERO_ROW;
        }
    // A tile's point (a, c) lands in the other tile's row reversed c, column reversed a.
    for (int tile = 0; tile < tiles; ++tile) {
        const int other = tiles - 1 - tile;
        double* out = data + 2 * origin[other];
        if (stages)
            stages(out, row_stride, source[tile], rows.written[other], rows.read[tile], tables);
        else
            move_rows(out, row_stride, source[tile], rows.written[other]);
    }
}

Index bit_reverse_points(double* data, std::int32_t bits, const FftKernels& kernels, const FftTables& tables)
{
    if (bits < TILED_MIN_BITS) {
        reverse_points_singly(data, bits);
        return 1;
    }
    const RowStages stages = row_stages(kernels, tables, bits);
    const std::int32_t middle_bits = bits - TILED_MIN_BITS;
    for (Index m = 0; m < (Index{1} << middle_bits); ++m) {
        const Index rm = reversed_bits(static_cast<std::int32_t>(m), middle_bits);
        if (rm >= m)
            swap_tiles(data, bits, m, rm, EVERY_ROW, stages, tables);
    }
    return stages ? 16 : 1;
}

} // namespace real_fft_steps

std::int32_t bit_reverse(std::int32_t index, std::int32_t bits)
{
    return real_fft_steps::reversed_bits(index, bits);
}
