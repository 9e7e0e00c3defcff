// A band's inverse: the inverse real FFT of a spectrum that is +0 outside
// bins first .. last (as the band limiter leaves it), with the work that
// only combines +0 left out. It runs the steps of the full inverse
// (real_fft_steps.h) in the same order, the split, the bit reversal, the
// stages, and gives the same n + 2 doubles, bit for bit, zeros included.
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
#include <bit>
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
    split_pass(data, table, half, quarter, 0, 1, 1.0, 1.0);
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

// Tiles m and rm != m, rows_m and rows_rm their live rows: each live point
// swapped with its partner, each pair once.
void swap_live_rows(double* data, std::int32_t bits, Index m, Index rm, unsigned rows_m, unsigned rows_rm)
{
    const Index row_stride = (Index{1} << bits) / TILE;
    for (int a = 0; a < TILE; ++a) {
        if ((rows_m >> a & 1) == 0)
            continue;
        for (std::size_t c = 0; c < TILE; ++c)
            swap_points(data, a * row_stride + m * TILE + static_cast<Index>(c),
                        REVERSED_NIBBLES[c] * row_stride + rm * TILE + REVERSED_NIBBLES[static_cast<std::size_t>(a)]);
    }
    // A point of tile rm whose partner's row is live in tile m was swapped above.
    for (int a = 0; a < TILE; ++a) {
        if ((rows_rm >> a & 1) == 0)
            continue;
        for (std::size_t c = 0; c < TILE; ++c)
            if ((rows_m >> REVERSED_NIBBLES[c] & 1) == 0)
                swap_points(data, a * row_stride + rm * TILE + static_cast<Index>(c),
                            REVERSED_NIBBLES[c] * row_stride + m * TILE +
                                REVERSED_NIBBLES[static_cast<std::size_t>(a)]);
    }
}

// The bit reversal moves doubles and computes none. Swapping two points
// that both hold +0 writes the doubles they hold, so the pairs without a
// live point are left where they are: below TILED_MIN_BITS bits, a few
// hundred points, every point is swapped; from there a pair of tiles
// without a live row is skipped, one with a few swaps its live points one
// by one, the rest move whole.
void band_bit_reverse(double* data, std::int32_t bits, const LivePoints& live)
{
    if (bits < TILED_MIN_BITS) {
        reverse_points_singly(data, bits);
        return;
    }
    mark_live_rows(live, bits);
    // Up to this many live rows in a pair of tiles, single swaps touch fewer
    // cache lines than moving both tiles.
    constexpr int SPARSE_ROWS = 8;
    const std::int32_t middle_bits = bits - TILED_MIN_BITS;
    for (Index m = 0; m < (Index{1} << middle_bits); ++m) {
        const Index rm = bit_reverse(static_cast<std::int32_t>(m), middle_bits);
        if (rm < m)
            continue;
        const unsigned rows_m = live_rows[m], rows_rm = live_rows[rm];
        if (rows_m == 0 && rows_rm == 0)
            continue;
        if (rm != m && std::popcount(rows_m) + std::popcount(rows_rm) <= SPARSE_ROWS)
            swap_live_rows(data, bits, m, rm, rows_m, rows_rm);
        else
            swap_tiles(data, bits, m, rm);
    }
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
// as many points as there are cells, every cell is marked at once (a map
// would leave little out there anyway, and a dead cell marked live is
// computed as the full inverse computes it).
LiveCells map_live_cells(const LivePoints& live, std::int32_t bits)
{
    const int cell_bits = bits < CELL_BITS ? bits : CELL_BITS;
    const int index_bits = bits - cell_bits;
    const Index cells = Index{1} << index_bits;
    Index live_points = 0;
    for (int r = 0; r < live.count; ++r)
        live_points += live.ranges[r].last - live.ranges[r].first + 1;
    const bool all = live_points >= cells;
    live_prefix[0] = 0;
    std::fill(live_prefix + 1, live_prefix + cells + 1, all ? 1 : 0);
    // A point p lands at bit_reverse(p), whose cell is the reversed low
    // index_bits bits of p.
    for (int r = 0; r < live.count && !all; ++r)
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
    // out, and nothing is left out.
    if (log2_size > STAGED_MAX_LOG2)
        return real_fft(data, log2_size, sine_table, 1);
    prepare(sine_table, log2_size);
    const std::int32_t bits = log2_size - 1;
    const LivePoints live = band_split(data, sine_table, half, half / 2, first_bin, last_bin);
    band_bit_reverse(data, bits, live);
    staged_butterflies(data, half, 1, map_live_cells(live, bits));
    return 0;
}
