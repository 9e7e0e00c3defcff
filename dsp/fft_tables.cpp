// SPDX-License-Identifier: MIT
// The sine table and the per-stage twiddles (fft_tables.h): one record,
// rebuilt for a new size or another table array.
#include "fft_tables.h"
#include "real_fft.h"

#include <cmath>

namespace real_fft_steps {
namespace {

constexpr double PI = 3.141592653589793;

// The transform's one record of tables; 2.5 MB, static, zero at start. It
// starts on a large page (real_fft_storage), and is initialised as a
// constant: code run at start-up to initialise it would touch its first
// page before the large pages are asked for, and so leave its first 2 MB on
// small pages.
alignas(PINKGEN_LARGE_PAGE_BYTES) constinit FftTables tables;

// T(i) = sin(i * 2pi/n) for i = 0 .. n/4; 2pi/n is exact for a power of two,
// the product is rounded before the sine is taken.
void build_sine_table(double* table, std::int32_t log2_size)
{
    tables.table = table;
    std::int32_t size = 1;
    for (std::int32_t i = 0; i < log2_size; ++i)
        size *= 2;
    tables.log2_size = log2_size;
    tables.size = size;
    tables.quarter = size >> 2;
    const double step = (PI * 2.0) / static_cast<double>(size);
    for (Index i = 0; i <= tables.quarter; ++i)
        table[i] = std::sin(static_cast<double>(i) * step);
}

// Spans `min_span` .. `max_span` of the copies split into `out`, `group`
// positions at a time: their real parts, each twice, then their imaginary
// parts, each negated and then as it is. The copies exist for every span
// up to SPLIT_MAX_SPAN wherever they exist at all.
void build_split(double* out, Index min_span, Index max_span, Index group)
{
    for (Index span = min_span; span <= max_span && span <= tables.quarter; span *= 2) {
        const double* copied = twiddles_of(tables, span);
        double* spans = out + 4 * (span - min_span);
        for (Index k = 0; k < span; k += group) {
            double* positions = spans + 4 * k;
            for (Index j = 0; j < group; ++j) {
                positions[2 * j] = copied[2 * (k + j)];
                positions[2 * j + 1] = copied[2 * (k + j)];
                positions[2 * group + 2 * j] = -copied[2 * (k + j) + 1];
                positions[2 * group + 2 * j + 1] = copied[2 * (k + j) + 1];
            }
        }
    }
}

void build_stage_twiddles()
{
    tables.have_stage_twiddles = tables.log2_size <= STAGED_MAX_LOG2;
    tables.top_from_table = tables.have_stage_twiddles && tables.log2_size >= TOP_FROM_TABLE_MIN_LOG2;
    if (!tables.have_stage_twiddles)
        return;
    const Index last_copied = tables.top_from_table ? tables.quarter / 2 : tables.quarter;
    for (Index span = 1; span <= last_copied; span *= 2) {
        double* w = tables.stage_twiddles + 2 * (span - 1);
        for (Index k = 0; k < span; ++k)
            stage_twiddle(tables.table, tables.size, tables.quarter, span, k, &w[2 * k], &w[2 * k + 1]);
    }
    build_split(tables.split_twiddles, 2, SPLIT_MAX_SPAN, 2);
    build_split(tables.wide_split_twiddles, WIDE_SPLIT_MIN_SPAN, WIDE_SPLIT_MAX_SPAN, 4);
}

} // namespace

const FftTables& fft_tables(double* sine_table, std::int32_t log2_size)
{
    if (log2_size != tables.log2_size || sine_table != tables.table) {
        build_sine_table(sine_table, log2_size);
        build_stage_twiddles();
    }
    return tables;
}

} // namespace real_fft_steps

RealFftStorage real_fft_storage()
{
    return {&real_fft_steps::tables, sizeof real_fft_steps::tables};
}
