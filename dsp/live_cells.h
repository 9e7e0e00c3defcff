// SPDX-License-Identifier: MIT
// Where the points of a band's inverse can be nonzero, and the queries that
// the stages ask of it. Private to dsp/.
//
// The queries are static, so that each file that includes this header, the
// vector kernels' files included, compiles its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace real_fft_steps {

using Index = std::ptrdiff_t;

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

// The cells that the `count` points from `first` lie in, and how many of
// them are live, in a map with a prefix.
struct CellCount {
    Index cells, live;
};
static inline CellCount count_cells(LiveCells map, Index first, Index count)
{
    const Index begin = first >> map.cell_bits;
    const Index end = ((first + count - 1) >> map.cell_bits) + 1;
    return {end - begin, map.prefix[end] - map.prefix[begin]};
}

// True when the group of `count` points from `first` may hold a nonzero
// double.
static inline bool group_live(LiveCells map, Index first, Index count)
{
    return map.prefix == nullptr || count_cells(map, first, count).live != 0;
}

// Bit `part` set when that part of the `parts` equal parts of the group of
// `size` points from `first` holds a live cell; every bit without a map. In
// a band's inverse a part without a live cell has not been written since
// the bit reversal (real_fft_band.cpp): the group's stage reads it as +0,
// which the full inverse holds there, and writes it.
static inline unsigned live_parts(LiveCells map, Index first, Index size, int parts)
{
    const Index part_size = size / parts;
    unsigned mask = 0;
    for (int part = 0; part < parts; ++part)
        mask |= group_live(map, first + part * part_size, part_size) ? 1u << part : 0u;
    return mask;
}

// ---- building the map, for a band's inverse ---------------------------------

struct PointRange {
    Index first, last;   // point indices, inclusive
};

// The points (before the bit reversal) that the band's split wrote, up to
// five ranges; every other point holds +0.
struct LivePoints {
    PointRange ranges[5];
    int count;
};

// True when point p (before the bit reversal) is one that the split wrote.
bool point_live(const LivePoints& live, Index p);

// Per tile of a bit reversal of `bits` bits (at least TILED_MIN_BITS), the
// rows that hold a live point: bit a for row a. Valid until the next call.
const std::uint16_t* mark_live_rows(const LivePoints& live, std::int32_t bits);

// The rows of tile `tile` that are live cells after the bit reversal: row r
// of tile t is cell r 2^(bits - 8) + t. Every row without a map.
unsigned live_cell_rows(const LiveCells& cells, std::int32_t bits, Index tile);

// The map of the cells that hold a live point after the bit reversal, for a
// transform of 2^bits complex points, or every cell live where the ranges
// hold as many points as there are cells. Valid until the next call.
LiveCells map_live_cells(const LivePoints& live, std::int32_t bits);

} // namespace real_fft_steps
