// SPDX-License-Identifier: MIT
// A band's inverse: the inverse real FFT of the spectrum that holds the
// caller's bins first .. last and +0 in every other bin, with the work that
// only combines +0 left out. The bins outside the band are not read: each
// double there is taken as +0 where a step first reads it, and written as
// +0 or left alone (the band limiter copies only the band). It runs the
// steps of the full inverse (real_fft_steps.h) in the same order, the
// split, the bit reversal, the stages, and gives the same n + 2 doubles,
// bit for bit, zeros included, as the full inverse of that spectrum.
//
// Where a double outside the band is first read as +0: the split's passes
// read the bins outside the band that they pair with a bin of it, which are
// set to +0 first; the bit reversal reads only the tile rows that hold a
// point the split wrote, with the other points of those rows set to +0
// first, and writes +0 for every row it does not read; and the stages read
// a part of a group without a live cell (untouched since the bit reversal)
// as +0 (real_fft.cpp, live_parts).
//
// Why every double is the same: an operation is left out only where every
// input it reads is +0, and the memory then keeps +0 where the full inverse
// writes a zero. The full inverse writes -0 there at one kind of place only,
// the imaginary parts of bins n/4 .. n/2 - 1, and its first stage gives the
// same doubles from such a -0 as from +0. Each step that leaves work out
// says why beside the skip.
//
// Module state: the map of the points that can be nonzero, rebuilt by each
// call. Not reentrant: one thread, one table array, as for real_fft.
#include "real_fft.h"
#include "real_fft_steps.h"

#include <algorithm>
#include <array>
#include <cstddef>

using namespace real_fft_steps;

namespace {

// ---- the split: which passes to run ---------------------------------------

struct PointRange {
    Index first, last;   // point indices, inclusive
};

// The points (before the bit reversal) that the split wrote, up to five
// ranges; every other point holds +0.
struct LivePoints {
    PointRange ranges[5];
    int count;
};

// Both doubles of the bins lo .. hi that lie outside first .. last set to +0.
void zero_outside_band(double* data, Index lo, Index hi, Index first, Index last)
{
    const Index below_end = std::min(hi, first - 1);
    if (lo <= below_end)
        std::fill(data + 2 * lo, data + 2 * below_end + 2, 0.0);
    const Index above_begin = std::max(lo, last + 1);
    if (above_begin <= hi)
        std::fill(data + 2 * above_begin, data + 2 * hi + 2, 0.0);
}

// Pass 0, and the passes k (1 <= k <= n/4) that read a bin of first .. last,
// as bin k or as bin k' = n/2 - k; each such pass once.
//
// Every other pass reads four +0 (a bin outside the band, both doubles), so
// sr = dr = si = di = +0, u = wr (+0) + wi (+0) = -0 + (+0) = +0 (the
// inverse's wr = -T(n/4 - k) is negative or -0, wi = T(k) positive) and
// v = wr (+0) - wi (+0) = -0; it would write +0 to both doubles of bin k and
// to the real part of bin k', and (+0 + u) (-0.5) = -0 to the imaginary part
// of bin k'. The memory keeps +0 in all four: the -0s it misses are the
// imaginary parts of bins n/4 .. n/2 - 1, which the first stage makes +0
// (see map_live_cells). Pass 0 writes bin 0 and the two doubles behind the
// time signal, and always runs.
LivePoints band_split(double* data, const double* table, Index half, Index quarter, Index first, Index last)
{
    // Pass k reads bin k (the band's bins up to n/4) and bin n/2 - k (those
    // from n/4 on). Passes touch disjoint bins, so their order is free; two
    // ranges that meet are run as one, so that no pass runs twice.
    PointRange passes[2] = {{std::max<Index>(first, 1), std::min<Index>(last, quarter)},
                            {std::max<Index>(half - last, 1), std::min<Index>(half - first, quarter)}};
    int count = 0;
    for (const PointRange& range : passes)
        if (range.first <= range.last)
            passes[count++] = range;
    if (count == 2 && std::max(passes[0].first, passes[1].first) <= std::min(passes[0].last, passes[1].last) + 1) {
        passes[0] = {std::min(passes[0].first, passes[1].first), std::max(passes[0].last, passes[1].last)};
        count = 1;
    }
    // Pass 0 reads bins 0 and n/2, pass k bins k and n/2 - k: those outside
    // the band are +0 to it.
    zero_outside_band(data, 0, 0, first, last);
    zero_outside_band(data, half, half, first, last);
    for (int r = 0; r < count; ++r) {
        zero_outside_band(data, passes[r].first, passes[r].last, first, last);
        zero_outside_band(data, half - passes[r].last, half - passes[r].first, first, last);
    }
    split_pass(data, table, half, quarter, 0, 1, 1.0, 1.0);
    LivePoints live {};
    live.ranges[live.count++] = {0, 0};
    for (int r = 0; r < count; ++r) {
        split_passes(data, table, half, quarter, 1, 1.0, passes[r].first, passes[r].last);
        live.ranges[live.count++] = passes[r];
        live.ranges[live.count++] = {half - passes[r].last, half - passes[r].first};
    }
    return live;
}

// ---- the bit reversal: which points to move --------------------------------

// Per tile of the bit reversal, the rows that hold a live point: bit a for
// row a.
std::uint16_t live_rows[1 << (STAGED_MAX_LOG2 - 1 - TILED_MIN_BITS)];

// The live rows of every tile, for a bit reversal of `bits` bits, at least
// TILED_MIN_BITS.
void mark_live_rows(const LivePoints& live, std::int32_t bits)
{
    const std::int32_t middle_bits = bits - TILED_MIN_BITS;
    const Index tiles = Index{1} << middle_bits;
    std::fill(live_rows, live_rows + tiles, std::uint16_t{0});
    // Point p is row p >> (bits - 4) of tile (p >> 4) & (tiles - 1).
    for (int r = 0; r < live.count; ++r)
        for (Index v = live.ranges[r].first >> TILE_BITS; v <= live.ranges[r].last >> TILE_BITS; ++v)
            live_rows[v & (tiles - 1)] |= static_cast<std::uint16_t>(1u << (v >> middle_bits));
}

// True when point p (before the bit reversal) is one that the split wrote.
bool point_live(const LivePoints& live, Index p)
{
    for (int r = 0; r < live.count; ++r)
        if (live.ranges[r].first <= p && p <= live.ranges[r].last)
            return true;
    return false;
}

// The points of `count` from `first` that the split did not write, set to +0.
void zero_dead_points(double* data, const LivePoints& live, Index first, Index count)
{
    for (Index p = first; p < first + count; ++p)
        if (!point_live(live, p))
            data[2 * p] = data[2 * p + 1] = 0.0;
}

// The rows of a tile that are live cells after the bit reversal: row r of
// tile t is cell r 2^(bits - 8) + t. Every row without a map.
unsigned live_cell_rows(const LiveCells& cells, std::int32_t bits, Index t)
{
    if (cells.prefix == nullptr)
        return ALL_ROWS;
    const Index tiles = Index{1} << (bits - TILED_MIN_BITS);
    unsigned rows = 0;
    for (int r = 0; r < TILE; ++r) {
        const Index cell = r * tiles + t;
        rows |= cells.prefix[cell + 1] != cells.prefix[cell] ? 1u << r : 0u;
    }
    return rows;
}

// The bit reversal moves doubles and computes none. It reads only the
// points that the split wrote and the +0 it writes itself: below
// TILED_MIN_BITS bits, a few hundred points, every other point is set to
// +0 and every point swapped. From there the rows of 16 points that the
// ranges begin and end in get +0 in their other points, and a pair of
// tiles with a live row reads its live rows, takes the others as +0, and
// writes the rows that are live cells afterwards (`cells`, whose cells are
// a tile's rows); every other row then lies in a dead cell, which no stage
// reads before it reads it as +0. Without a prefix in `cells` every cell
// counts as live: then every pair of tiles is moved and every row written,
// so that every point holds what it would in the full inverse (+0 outside
// the band's points). Every row it writes goes through row_stages: the rows
// written are exactly the live cells (every cell without a prefix), so each
// live cell gets stages 1 to 4 there once and a dead cell never, as the
// stages' own kernel would give them. Returns that row work.
RowStages band_bit_reverse(double* data, std::int32_t bits, const LivePoints& live, const LiveCells& cells)
{
    if (bits < TILED_MIN_BITS) {
        zero_dead_points(data, live, 0, Index{1} << bits);
        reverse_points_singly(data, bits);
        return RowStages::none;
    }
    for (int r = 0; r < live.count; ++r)
        for (const Index end : {live.ranges[r].first, live.ranges[r].last})
            zero_dead_points(data, live, end & ~Index{TILE - 1}, TILE);
    mark_live_rows(live, bits);
    const RowStages stages = row_stages(bits, 1);
    const std::int32_t middle_bits = bits - TILED_MIN_BITS;
    for (Index m = 0; m < (Index{1} << middle_bits); ++m) {
        const Index rm = bit_reverse(static_cast<std::int32_t>(m), middle_bits);
        if (rm < m)
            continue;
        const unsigned rows_m = live_rows[m], rows_rm = live_rows[rm];
        if (rows_m == 0 && rows_rm == 0 && cells.prefix != nullptr)
            continue;
        const TileRows rows = {{rows_m, rows_rm}, {live_cell_rows(cells, bits, m), live_cell_rows(cells, bits, rm)}};
        swap_tiles(data, bits, m, rm, rows, stages);
    }
    return stages;
}

// ---- the stages: which groups to run --------------------------------------

// The bytes 0 .. 255 with their bits in reverse order.
constexpr std::array<unsigned char, 256> REVERSED_BYTES = [] {
    std::array<unsigned char, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(reversed_bits(b, 8));
    return table;
}();

// The low `bits` bits of v (below 2^31) in reverse order, a byte at a time.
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

// Cells of 16 points (fewer below 16 points in all).
constexpr int CELL_BITS = 4;
// live_prefix[c]: the number of live cells below cell c, after the bit
// reversal.
std::int32_t live_prefix[(1 << (STAGED_MAX_LOG2 - 1 - CELL_BITS)) + 1];

// The map of the cells that hold a live point after the bit reversal, for a
// transform of 2^bits complex points: the stages leave out every group of
// points without a live cell.
//
// Why that keeps every double: the full inverse's -0s from the skipped
// split passes sit in the imaginary parts of bins n/4 .. n/2 - 1, points
// whose index has its top bit set; the bit reversal puts each on an odd
// point, the lower input of a stage-1 butterfly, whose inverse twiddle is
// (1, -0). The product of (1, -0) and (+0, z), z either zero, is
// (1 (+0) + (-0) z, 1 z - (-0)(+0)) = (+0, +0), so that butterfly writes
// the same doubles whichever zero its lower input holds, and where its
// upper input is +0 as well it writes +0 to all four (+0 + z = +0 - z = +0
// for either zero z). After stage 1, then, every point outside the live
// cells holds +0 in the full inverse too, and each later butterfly there
// again has +0 above and a zero product below, and writes +0. A group of a
// stage, 2L points from a multiple of 2L, holds the groups of every stage
// below it, so a group without a live cell holds only +0 at every stage,
// and leaving it out keeps the doubles that running it would write.
//
// Marking a cell costs one step per point of a range; where the ranges hold
// as many points as there are cells, the map has every cell live, without
// a prefix (it would leave little out there anyway), and the bit reversal
// then moves every tile, so that a dead cell holds +0 and is computed as the
// full inverse computes it.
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

} // namespace

int real_fft_inverse_band(double* data, std::int32_t log2_size, double* sine_table, std::int32_t first_bin,
                          std::int32_t last_bin)
{
    if (log2_size < 2 || log2_size > 30)
        return -1;
    const Index half = Index{1} << (log2_size - 1);
    if (first_bin < 0 || last_bin < first_bin || last_bin > half)
        return -1;
    // Beyond the per-stage twiddles the stages read the table as written
    // out, and nothing is left out: the bins outside the band are set to +0
    // and the full inverse runs.
    if (log2_size > STAGED_MAX_LOG2) {
        zero_outside_band(data, 0, half, first_bin, last_bin);
        return real_fft(data, log2_size, sine_table, 1);
    }
    prepare(sine_table, log2_size);
    const std::int32_t bits = log2_size - 1;
    const LivePoints live = band_split(data, sine_table, half, half / 2, first_bin, last_bin);
    const LiveCells cells = map_live_cells(live, bits);
    const RowStages done = band_bit_reverse(data, bits, live, cells);
    staged_butterflies(data, half, 1, cells, done);
    return 0;
}
