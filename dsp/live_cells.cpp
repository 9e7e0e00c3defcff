// SPDX-License-Identifier: MIT
// The maps of a band's inverse (live_cells.h): the rows of each tile that
// hold a point the split wrote, and the cells that hold one after the bit
// reversal. Each map is rebuilt by each call: not reentrant, one thread.
#include "live_cells.h"

#include "fft_kernels.h"
#include "real_fft_steps.h"

#include <algorithm>
#include <array>

namespace real_fft_steps {
namespace {

// Per tile of the bit reversal, the rows that hold a live point: bit a for
// row a.
std::uint16_t live_rows[1 << (STAGED_MAX_LOG2 - 1 - TILED_MIN_BITS)];

// Cells of 16 points (fewer below 16 points in all).
constexpr int CELL_BITS = 4;

// live_prefix[c]: the number of live cells below cell c, after the bit
// reversal.
std::int32_t live_prefix[(1 << (STAGED_MAX_LOG2 - 1 - CELL_BITS)) + 1];

// The bytes 0 .. 255 with their bits in reverse order.
constexpr std::array<unsigned char, 256> REVERSED_BYTES = [] {
    std::array<unsigned char, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(reversed_bits(b, 8));
    return table;
}();

// The low `bits` bits of v (below 2^31) in reverse order, a byte at a time:
// map_live_cells asks it for every point of the band.
Index reverse_low_bits(Index v, int bits)
{
    if (bits == 0)
        return 0;
    const auto u = static_cast<std::uint32_t>(v);
    const std::uint32_t r = static_cast<std::uint32_t>(REVERSED_BYTES[u & 0xFF]) << 24 |
                            static_cast<std::uint32_t>(REVERSED_BYTES[(u >> 8) & 0xFF]) << 16 |
                            static_cast<std::uint32_t>(REVERSED_BYTES[(u >> 16) & 0xFF]) << 8 |
                            static_cast<std::uint32_t>(REVERSED_BYTES[u >> 24]);
    return static_cast<Index>(r >> (32 - bits));
}

} // namespace

bool point_live(const LivePoints& live, Index p)
{
    for (int r = 0; r < live.count; ++r)
        if (live.ranges[r].first <= p && p <= live.ranges[r].last)
            return true;
    return false;
}

const std::uint16_t* mark_live_rows(const LivePoints& live, std::int32_t bits)
{
    const std::int32_t middle_bits = bits - TILED_MIN_BITS;
    const Index tiles = Index{1} << middle_bits;
    std::fill(live_rows, live_rows + tiles, std::uint16_t{0});
    // Point p is row p >> (bits - 4) of tile (p >> 4) & (tiles - 1).
    for (int r = 0; r < live.count; ++r)
        for (Index v = live.ranges[r].first >> TILE_BITS; v <= live.ranges[r].last >> TILE_BITS; ++v)
            live_rows[v & (tiles - 1)] |= static_cast<std::uint16_t>(1u << (v >> middle_bits));
    return live_rows;
}

unsigned live_cell_rows(const LiveCells& cells, std::int32_t bits, Index tile)
{
    if (cells.prefix == nullptr)
        return ALL_ROWS;
    const Index tiles = Index{1} << (bits - TILED_MIN_BITS);
    unsigned rows = 0;
    for (int r = 0; r < TILE; ++r) {
        const Index cell = r * tiles + tile;
        rows |= cells.prefix[cell + 1] != cells.prefix[cell] ? 1u << r : 0u;
    }
    return rows;
}

// Rule: the stages may leave out every group of points without a live cell
// (docs/design.md, "The band inverse's exactness", says why that keeps
// every double). Marking a cell costs one step per point of a range; where
// the ranges hold as many points as there are cells, the map has every
// cell live, without a prefix (it would leave little out there anyway),
// and the bit reversal then moves every tile, so that a dead cell holds +0
// and is computed as the full inverse computes it.
LiveCells map_live_cells(const LivePoints& live, std::int32_t bits)
{
    const int cell_bits = bits < CELL_BITS ? bits : CELL_BITS;
    const int index_bits = bits - cell_bits;
    const Index cells = Index{1} << index_bits;
    Index live_points = 0;
    for (int r = 0; r < live.count; ++r)
        live_points += live.ranges[r].last - live.ranges[r].first + 1;
    if (live_points >= cells)
        return {};
    live_prefix[0] = 0;
    std::fill(live_prefix + 1, live_prefix + cells + 1, 0);
    // A point p lands at bit_reverse(p), whose cell is the reversed low
    // index_bits bits of p.
    for (int r = 0; r < live.count; ++r)
        for (Index p = live.ranges[r].first; p <= live.ranges[r].last; ++p)
            live_prefix[reverse_low_bits(p & (cells - 1), index_bits) + 1] = 1;
    for (Index c = 1; c <= cells; ++c)
        live_prefix[c] += live_prefix[c - 1];
    return {live_prefix, cell_bits};
}

} // namespace real_fft_steps
