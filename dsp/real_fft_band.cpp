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
// An operation is left out only where every input it reads is +0
// (docs/design.md, "The band inverse's exactness").
//
// Module state: the maps of live_cells.cpp, rebuilt by each call. Not
// reentrant: one thread, one table array, as for real_fft.
#include "real_fft.h"
#include "real_fft_steps.h"

#include "kernel_testing.h"

#include <algorithm>

using namespace real_fft_steps;

namespace {

// ---- the split: which passes to run ---------------------------------------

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

// The passes k (1 <= k <= n/4) that read a bin of first .. last, as bin k
// or as bin k' = n/2 - k, as up to two ranges, each pass once.
struct BandPasses {
    PointRange ranges[2];
    int count;
};

// Pass k reads bin k (the band's bins up to n/4) and bin n/2 - k (those
// from n/4 on). Passes touch disjoint bins, so their order is free; two
// ranges that meet are run as one, so that no pass runs twice. Every other
// pass reads four +0 and is left out (docs/design.md says what it would
// have written).
BandPasses plan_band_passes(Index half, Index quarter, Index first, Index last)
{
    const PointRange candidates[2] = {{std::max<Index>(first, 1), std::min<Index>(last, quarter)},
                                      {std::max<Index>(half - last, 1), std::min<Index>(half - first, quarter)}};
    BandPasses passes {};
    for (const PointRange& range : candidates)
        if (range.first <= range.last)
            passes.ranges[passes.count++] = range;
    PointRange* r = passes.ranges;
    if (passes.count == 2 && std::max(r[0].first, r[1].first) <= std::min(r[0].last, r[1].last) + 1) {
        r[0] = {std::min(r[0].first, r[1].first), std::max(r[0].last, r[1].last)};
        passes.count = 1;
    }
    return passes;
}

// The bins outside the band that the passes read set to +0: pass 0 reads
// bins 0 and n/2, pass k bins k and n/2 - k.
void zero_partner_bins(double* data, const BandPasses& passes, Index half, Index first, Index last)
{
    zero_outside_band(data, 0, 0, first, last);
    zero_outside_band(data, half, half, first, last);
    for (int r = 0; r < passes.count; ++r) {
        zero_outside_band(data, passes.ranges[r].first, passes.ranges[r].last, first, last);
        zero_outside_band(data, half - passes.ranges[r].last, half - passes.ranges[r].first, first, last);
    }
}

// The points that the passes write: pass 0's bin 0 (it writes the two
// doubles behind the time signal too, and always runs), and both bins of
// every pass.
LivePoints written_points(const BandPasses& passes, Index half)
{
    LivePoints live {};
    live.ranges[live.count++] = {0, 0};
    for (int r = 0; r < passes.count; ++r) {
        live.ranges[live.count++] = passes.ranges[r];
        live.ranges[live.count++] = {half - passes.ranges[r].last, half - passes.ranges[r].first};
    }
    return live;
}

void band_split(double* data, const double* table, Index half, Index quarter, const BandPasses& passes,
                const FftKernels& kernels)
{
    split_pass(data, table, half, quarter, 0, true, 1.0, 1.0);
    for (int r = 0; r < passes.count; ++r)
        split_passes(data, table, half, quarter, kernels, 1.0, passes.ranges[r].first, passes.ranges[r].last);
}

// ---- the bit reversal: which points to move --------------------------------

// The points of `count` from `first` that the split did not write, set to +0.
void zero_dead_points(double* data, const LivePoints& live, Index first, Index count)
{
    for (Index p = first; p < first + count; ++p)
        if (!point_live(live, p))
            data[2 * p] = data[2 * p + 1] = 0.0;
}

// The bit reversal of the points that the split wrote, the others read as
// +0: below TILED_MIN_BITS bits every other point is set to +0 and every
// point swapped. From there the rows that the ranges begin and end in get
// +0 in their other points, and a pair of tiles with a live row reads its
// live rows and writes the rows that are live cells afterwards (`cells`:
// every row, without a prefix), each through row_stages, so that each live
// cell gets stages 1 to 4 once and a dead cell never. Returns the span the
// stages begin at.
Index band_bit_reverse(double* data, std::int32_t bits, const LivePoints& live, const LiveCells& cells,
                       const FftKernels& kernels, const FftTables& tables)
{
    if (bits < TILED_MIN_BITS) {
        zero_dead_points(data, live, 0, Index{1} << bits);
        reverse_points_singly(data, bits);
        return 1;
    }
    for (int r = 0; r < live.count; ++r)
        for (const Index end : {live.ranges[r].first, live.ranges[r].last})
            zero_dead_points(data, live, end & ~Index{TILE - 1}, TILE);
    const std::uint16_t* live_rows = mark_live_rows(live, bits);
    const RowStages stages = row_stages(kernels, tables, bits);
    const std::int32_t middle_bits = bits - TILED_MIN_BITS;
    for (Index m = 0; m < (Index{1} << middle_bits); ++m) {
        const Index rm = reversed_bits(static_cast<std::int32_t>(m), middle_bits);
        if (rm < m)
            continue;
        const unsigned rows_m = live_rows[m], rows_rm = live_rows[rm];
        if (rows_m == 0 && rows_rm == 0 && cells.prefix != nullptr)
            continue;
        const TileRows rows = {{rows_m, rows_rm}, {live_cell_rows(cells, bits, m), live_cell_rows(cells, bits, rm)}};
        swap_tiles(data, bits, m, rm, rows, stages, tables);
    }
    return stages ? 16 : 1;
}

} // namespace

int real_fft_inverse_band(double* data, std::int32_t log2_size, double* sine_table, std::int32_t first_bin,
                          std::int32_t last_bin)
{
    return real_fft_inverse_band(cpu_kernel_family(), data, log2_size, sine_table, first_bin, last_bin);
}

int real_fft_inverse_band(const KernelFamily& family, double* data, std::int32_t log2_size, double* sine_table,
                          std::int32_t first_bin, std::int32_t last_bin)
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
        return real_fft(family, data, log2_size, sine_table, 1);
    }
    const FftKernels& kernels = *family.fft_inverse;
    const FftTables& tables = fft_tables(sine_table, log2_size);
    const std::int32_t bits = log2_size - 1;
    const BandPasses passes = plan_band_passes(half, half / 2, first_bin, last_bin);
    zero_partner_bins(data, passes, half, first_bin, last_bin);
    band_split(data, sine_table, half, half / 2, passes, kernels);
    const LivePoints live = written_points(passes, half);
    const LiveCells cells = map_live_cells(live, bits);
    const Index first_span = band_bit_reverse(data, bits, live, cells, kernels, tables);
    staged_butterflies(data, half, kernels, cells, first_span, tables);
    return 0;
}
