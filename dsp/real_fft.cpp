// SPDX-License-Identifier: MIT
// The real FFT: n/2 complex points through a radix-2 decimation-in-time
// transform, then a split step to the spectrum of the real signal (and the
// reverse for the inverse). See real_fft.h for the layout and scaling, and
// real_fft_steps.h for the steps that a band's inverse (real_fft_band.cpp)
// shares.
//
// Every output double is formed by the same IEEE operations, in the same
// grouping, as the transform written stage by stage: bit reversal, the
// butterflies of stage L = 1, 2, ..., n/4 with the twiddle of position k read
// as (T(n/4 - r), T(r)), the scale by 2/n, the split. Only the order in which
// independent butterflies run differs, which changes no bit:
//   - the bit reversal swaps 16 x 16 tiles of points, a cache line at a time;
//   - stages run depth-first, on blocks that fit L1, then L2, then the whole
//     array, two stages per pass (each group of four points stays in registers);
//   - each stage reads its twiddles from a contiguous copy of the table's
//     entries, made when the table is built, but for the top stage of the
//     larger sizes, which reads the table itself: its twiddles are the
//     table's entries at a stride of 2;
//   - the forward scale is applied as the split step reads each double;
//   - on x86-64 processors with AVX2, two butterflies, or two passes of the
//     split step, run at once (plain multiplies, adds and subtracts: never a
//     fused multiply-add); stages 1 to 4 run on 16 points at a time in
//     registers, as the tiled bit reversal writes each row (RowStages in
//     real_fft_steps.h), the stages up to span 8192 (those of the L1 and
//     L2 blocks) read their twiddles split into real and imaginary vectors
//     with the signs applied, and the upper stages split theirs in
//     registers, once for the butterflies each serves.
// Every multiplication is kept, even by a twiddle of 1 or 0: skipping one
// changes the sign of some zeros. With the twiddle (1, +0) and the lower
// point (-0, +0), the product's real part is 1 (-0) + 0 (+0) = +0, and an
// upper real part of -0 becomes -0 + (+0) = +0; without the product by 0 it
// would become -0 + (-0) = -0. The stages leave out a group of points only
// where the map of live cells they are given says that it holds nothing but
// +0, and the bit reversal's stages 1 to 4 only points from the tile rows
// that it was told not to read, which are +0; a full transform gives no
// map and reads every row.
//
// Module state: the size and array of the last table build, the per-stage
// twiddles derived from it, and the kernels chosen for the call. Not
// reentrant: one thread, one table array.
#include "real_fft.h"
#include "real_fft_steps.h"

#include "cpu_features.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#ifdef PINKGEN_AVX2_KERNELS
#include <immintrin.h>
#endif

static_assert(std::numeric_limits<double>::is_iec559 && FLT_EVAL_METHOD == 0,
              "every double operation must round to double on its own: on 32-bit x86 build with "
              "-msse2 -mfpmath=sse (cmake/toolchains/i686-linux-gnu.cmake sets them), not x87");

namespace real_fft_steps {
namespace {

std::int32_t cached_log2_size;     // log2_size of the last table build; 0: none yet
std::int32_t cached_size;          // n = 2^cached_log2_size
std::int32_t cached_quarter_size;  // n/4, the last table entry
const double* cached_table;        // the array that build filled

constexpr double PI = 3.141592653589793;

// Per-stage twiddles for transforms of up to 2^19 samples: stage L's L
// twiddles (wr, wi) for positions 0 .. L-1 start at double 2(L - 1), forward
// signs (wr already negated where 2k >= L). Below 2^16 samples every stage
// up to L = n/4 has a copy, n/2 - 1 twiddles; from 2^16 on the top stage
// reads its twiddles from the table itself, which holds them at a stride of
// 2 (see top_twiddle), and the copies of the stages below it take n/4 - 1
// twiddles, 2 MB at 2^19.
constexpr std::int32_t TOP_FROM_TABLE_MIN_LOG2 = 16;
double stage_twiddles[2 * ((1 << STAGED_MAX_LOG2) / 4 - 1)];
static_assert(2 * ((1 << (TOP_FROM_TABLE_MIN_LOG2 - 1)) / 2 - 1) <= std::size(stage_twiddles),
              "the largest size that copies every stage fits");
bool have_stage_twiddles;
bool top_from_table;   // the top stage has no copy

// Block sizes, in complex points, of the depth-first stage passes: 16 KB
// fits L1, 256 KB fits L2.
constexpr Index L1_BLOCK = Index{1} << 10;
constexpr Index L2_BLOCK = Index{1} << 14;

// Whether this transform runs the AVX2 kernels, read once per call.
bool vector_kernels;

// ---- live cells -----------------------------------------------------------

// The cells that the `count` points from `first` lie in, and how many of
// them are live, in a map with a prefix.
struct CellCount {
    Index cells, live;
};
inline CellCount count_cells(LiveCells map, Index first, Index count)
{
    const Index begin = first >> map.cell_bits;
    const Index end = ((first + count - 1) >> map.cell_bits) + 1;
    return {end - begin, map.prefix[end] - map.prefix[begin]};
}

// True when the group of `count` points from `first` may hold a nonzero
// double.
inline bool group_live(LiveCells map, Index first, Index count)
{
    return map.prefix == nullptr || count_cells(map, first, count).live != 0;
}

// Bit q set when part q of the `parts` equal parts of the group of `size`
// points from `first` holds a live cell; every bit without a map. In a
// band's inverse a part without a live cell has not been written since the
// bit reversal (real_fft_band.cpp): the group's stage reads it as +0, which
// the full inverse holds there, and writes it.
inline unsigned live_parts(LiveCells map, Index first, Index size, int parts)
{
    const Index part = size / parts;
    unsigned mask = 0;
    for (int q = 0; q < parts; ++q)
        mask |= group_live(map, first + q * part, part) ? 1u << q : 0u;
    return mask;
}

// The parts without a live cell set to +0, for the kernels that then read
// the whole group.
void zero_dead_parts(double* block, Index first, Index size, int parts, unsigned mask)
{
    const Index part = size / parts;
    for (int q = 0; q < parts; ++q)
        if ((mask >> q & 1) == 0)
            std::fill(block + 2 * (first + q * part), block + 2 * (first + (q + 1) * part), 0.0);
}

// A group with a live cell gets its dead parts set to +0 and is run; false
// for a group without one, which is left out.
inline bool prepare_group(double* block, LiveCells map, Index first, Index size, int parts)
{
    const unsigned mask = live_parts(map, first, size, parts);
    if (mask != (1u << parts) - 1 && mask != 0)
        zero_dead_parts(block, first, size, parts, mask);
    return mask != 0;
}

// ---- table and twiddles ---------------------------------------------------

// T(i) = sin(i * 2pi/n) for i = 0 .. n/4; 2pi/n is exact for a power of two,
// the product is rounded before the sine is taken.
void build_sine_table(double* table, std::int32_t log2_size)
{
    cached_table = table;
    std::int32_t size = 1;
    for (std::int32_t i = 0; i < log2_size; ++i)
        size *= 2;
    cached_log2_size = log2_size;
    cached_size = size;
    cached_quarter_size = size >> 2;
    const double step = (PI * 2.0) / static_cast<double>(size);
    for (std::int32_t i = 0; i <= cached_quarter_size; ++i)
        table[i] = std::sin(static_cast<double>(i) * step);
}

// The twiddle of position k in the stage of span L: (cos(pi k/L), sin(pi k/L))
// read from the quarter-wave table, forward signs.
void stage_twiddle(const double* table, Index size, Index quarter, Index span, Index k, double* wr, double* wi)
{
    const Index stride = size / (2 * span);
    const Index r = 2 * k <= span ? k * stride : (span - k) * stride;
    *wr = 2 * k >= span ? -table[quarter - r] : table[quarter - r];
    *wi = table[r];
}

const double* twiddles_of(Index span)
{
    return stage_twiddles + 2 * (span - 1);
}

// The twiddles of spans 2 .. SPLIT_MAX_SPAN (the stages that run in L1 and
// L2 blocks) split for the vector kernels: per pair of positions (k, k + 1)
// of span L, from double 4 (L - 2) + 4 k, the vectors (wr_k, wr_k, wr_k+1,
// wr_k+1) and (-wi_k, wi_k, -wi_k+1, wi_k+1), the inverse's signs already
// applied (a negation is exact). 512 KB, twice the copies' bytes for those
// spans: the passes over an L2 block still come out faster without the
// copies' permutes and sign flips.
constexpr Index SPLIT_MAX_SPAN = 8192;
alignas(32) double split_twiddles[4 * (2 * SPLIT_MAX_SPAN - 2)];

#ifdef PINKGEN_AVX2_KERNELS
// Only the vector kernels read them.
const double* split_twiddles_of(Index span)
{
    return split_twiddles + 4 * (span - 2);
}
#endif

// From the copies, which exist for every span up to SPLIT_MAX_SPAN wherever
// they exist at all.
void build_split_twiddles(Index quarter)
{
    for (Index span = 2; span <= SPLIT_MAX_SPAN && span <= quarter; span *= 2) {
        const double* w = twiddles_of(span);
        double* out = split_twiddles + 4 * (span - 2);
        for (Index k = 0; k < span; k += 2) {
            double* pair = out + 4 * k;
            for (Index j = 0; j < 2; ++j) {
                pair[2 * j] = w[2 * (k + j)];
                pair[2 * j + 1] = w[2 * (k + j)];
                pair[4 + 2 * j] = -w[2 * (k + j) + 1];
                pair[4 + 2 * j + 1] = w[2 * (k + j) + 1];
            }
        }
    }
}

void build_stage_twiddles(const double* table, std::int32_t log2_size)
{
    have_stage_twiddles = log2_size <= STAGED_MAX_LOG2;
    top_from_table = have_stage_twiddles && log2_size >= TOP_FROM_TABLE_MIN_LOG2;
    if (!have_stage_twiddles)
        return;
    const Index size = Index{1} << log2_size;
    const Index quarter = size / 4;
    const Index last_copied = top_from_table ? quarter / 2 : quarter;
    for (Index span = 1; span <= last_copied; span *= 2) {
        double* w = stage_twiddles + 2 * (span - 1);
        for (Index k = 0; k < span; ++k)
            stage_twiddle(table, size, quarter, span, k, &w[2 * k], &w[2 * k + 1]);
    }
    build_split_twiddles(quarter);
}

// True when stage `span` is the top stage and reads the table.
inline bool is_top_from_table(Index span)
{
    return top_from_table && span == cached_quarter_size;
}

// The top stage's twiddles, span n/4, stride 2: with A = T(2k) and
// B = T(n/4 - 2k), position k (0 <= k < n/8) is (B, A) and position
// k + n/8 is (-A, B), exactly what stage_twiddle gives.
inline void top_twiddle(const double* table, Index k, bool upper, double* wr, double* wi)
{
    const double a = table[2 * k];
    const double b = table[cached_quarter_size - 2 * k];
    *wr = upper ? -a : b;
    *wi = upper ? b : a;
}

// Row r of a tile that swap_tiles writes, for each bit r of `written`, lies
// 2 r row_stride doubles from `out`; its point j is the point 2 c doubles
// into source[REVERSED_NIBBLES[j]], with c = REVERSED_NIBBLES[r].
using TileSource = const double* [TILE];

void move_rows(double* out, Index row_stride, const TileSource& source, unsigned written)
{
    for (int row = 0; row < TILE; ++row) {
        if ((written >> row & 1) == 0)
            continue;
        double* point = out + 2 * row * row_stride;
        const int c = REVERSED_NIBBLES[static_cast<std::size_t>(row)];
        // A point's two doubles move as one 16-byte copy.
        for (int column = 0; column < TILE; ++column)
            std::memcpy(point + 2 * column, source[REVERSED_NIBBLES[static_cast<std::size_t>(column)]] + 2 * c,
                        2 * sizeof(double));
    }
}

#ifdef PINKGEN_AVX2_KERNELS
// The same rows, each through stages 1 to 4 (forward or inverse) before its
// store, the source rows not `read` being +0; with the vector kernels below.
void vector_staged_rows(double* out, Index row_stride, const TileSource& source, unsigned written, unsigned read,
                        RowStages stages);
#endif

} // namespace

// ---- bit reversal ---------------------------------------------------------

RowStages row_stages(std::int32_t bits, int inverse)
{
    if (!vector_kernels || !have_stage_twiddles || bits < TILED_MIN_BITS)
        return RowStages::none;
    return inverse ? RowStages::inverse : RowStages::forward;
}

void swap_points(double* data, Index p, Index q)
{
    const double re = data[2 * p];
    const double im = data[2 * p + 1];
    data[2 * p] = data[2 * q];
    data[2 * p + 1] = data[2 * q + 1];
    data[2 * q] = re;
    data[2 * q + 1] = im;
}

void reverse_points_singly(double* data, std::int32_t bits)
{
    const Index count = Index{1} << bits;
    for (Index p = 0; p < count; ++p) {
        const Index q = bit_reverse(static_cast<std::int32_t>(p), bits);
        if (q > p)
            swap_points(data, p, q);
    }
}

void swap_tiles(double* data, std::int32_t bits, Index m, Index rm, const TileRows& rows,
                [[maybe_unused]] RowStages stages)  // always none without the vector kernels
{
    static double tile[2][TILE][2 * TILE];  // 8 KB, static: the run needs little stack
    static const double zero_row[2 * TILE] = {};
    const Index row_stride = (Index{1} << bits) / TILE;  // points between rows a and a + 1
    const Index origin[2] = {m * TILE, rm * TILE};
    const int tiles = rm == m ? 1 : 2;
    // Row a of tile t, as read: a copy, or +0 for a row that is not read.
    TileSource source[2];
    for (int t = 0; t < tiles; ++t)
        for (int a = 0; a < TILE; ++a) {
            const double* row = data + 2 * (a * row_stride + origin[t]);
            const bool read = (rows.read[t] >> a & 1) != 0;
            if (read)
                std::copy(row, row + 2 * TILE, tile[t][a]);
            source[t][a] = read ? tile[t][a] : zero_row;
        }
    // Tile t's point (a, c) lands in the other tile's row reversed c, column reversed a.
    for (int t = 0; t < tiles; ++t) {
        const int d = tiles - 1 - t;
        double* out = data + 2 * origin[d];
#ifdef PINKGEN_AVX2_KERNELS
        if (stages != RowStages::none) {
            vector_staged_rows(out, row_stride, source[t], rows.written[d], rows.read[t], stages);
            continue;
        }
#endif
        move_rows(out, row_stride, source[t], rows.written[d]);
    }
}

RowStages bit_reverse_points(double* data, std::int32_t bits, int inverse)
{
    if (bits < TILED_MIN_BITS) {
        reverse_points_singly(data, bits);
        return RowStages::none;
    }
    const RowStages stages = row_stages(bits, inverse);
    const std::int32_t middle_bits = bits - TILED_MIN_BITS;
    for (Index m = 0; m < (Index{1} << middle_bits); ++m) {
        const Index rm = bit_reverse(static_cast<std::int32_t>(m), middle_bits);
        if (rm >= m)
            swap_tiles(data, bits, m, rm, EVERY_ROW, stages);
    }
    return stages;
}

namespace {

// ---- scalar kernels -------------------------------------------------------

// One butterfly: the bottom point times the twiddle, subtracted from and
// added to the top point.
inline void butterfly(double* top, double* bottom, double wr, double wi)
{
    const double ur = top[0];
    const double ui = top[1];
    const double ar = bottom[0];
    const double ai = bottom[1];
    const double tr = wr * ar + wi * ai;
    const double ti = wr * ai - wi * ar;
    bottom[0] = ur - tr;
    bottom[1] = ui - ti;
    top[0] = ur + tr;
    top[1] = ui + ti;
}

// The inverse conjugates every twiddle: wi negated, exactly.
inline double twiddle_wi(const double* w, Index k, int inverse)
{
    return inverse ? -w[2 * k + 1] : w[2 * k + 1];
}

// Stage `span` over a block of `points` points, leaving out the groups
// without a live cell.
void scalar_stage(double* block, Index points, Index span, int inverse, LiveCells live)
{
    const bool top = is_top_from_table(span);
    const double* w = top ? nullptr : twiddles_of(span);
    for (Index g = 0; g < points; g += 2 * span) {
        if (!prepare_group(block, live, g, 2 * span, 2))
            continue;
        for (Index k = 0; k < span; ++k) {
            double wr, wi;
            if (top) {
                top_twiddle(cached_table, k < span / 2 ? k : k - span / 2, k >= span / 2, &wr, &wi);
                wi = inverse ? -wi : wi;
            } else {
                wr = w[2 * k];
                wi = twiddle_wi(w, k, inverse);
            }
            double* top_point = block + 2 * (g + k);
            butterfly(top_point, top_point + 2 * span, wr, wi);
        }
    }
}

// Stages `span` and 2 `span` over a block: each group of four points
// (k, k + L, k + 2L, k + 3L) goes through both before the next is read.
void scalar_stage_pair(double* block, Index points, Index span, int inverse, LiveCells live)
{
    const bool top = is_top_from_table(2 * span);
    const double* w1 = twiddles_of(span);
    const double* w2 = top ? nullptr : twiddles_of(2 * span);
    for (Index g = 0; g < points; g += 4 * span) {
        if (!prepare_group(block, live, g, 4 * span, 4))
            continue;
        for (Index k = 0; k < span; ++k) {
            double* p0 = block + 2 * (g + k);
            double* p1 = p0 + 2 * span;
            double* p2 = p1 + 2 * span;
            double* p3 = p2 + 2 * span;
            const double wr1 = w1[2 * k];
            const double wi1 = twiddle_wi(w1, k, inverse);
            double wr2, wi2, wr3, wi3;
            if (top) {
                top_twiddle(cached_table, k, false, &wr2, &wi2);
                top_twiddle(cached_table, k, true, &wr3, &wi3);
                wi2 = inverse ? -wi2 : wi2;
                wi3 = inverse ? -wi3 : wi3;
            } else {
                wr2 = w2[2 * k];
                wi2 = twiddle_wi(w2, k, inverse);
                wr3 = w2[2 * (k + span)];
                wi3 = twiddle_wi(w2, k + span, inverse);
            }
            butterfly(p0, p1, wr1, wi1);
            butterfly(p2, p3, wr1, wi1);
            butterfly(p0, p2, wr2, wi2);
            butterfly(p1, p3, wr3, wi3);
        }
    }
}

// ---- AVX2 kernels: two butterflies at once ---------------------------------

#ifdef PINKGEN_AVX2_KERNELS
#define REAL_FFT_AVX2 __attribute__((target("avx2")))

// Twiddles that stand as copied, (wr0, wi0, wr1, wi1), or in the table itself
// (the top stage), are split once in registers, into (wr0, wr0, wr1, wr1) and
// (wi0, wi0, wi1, wi1), wi negated for the forward, and used for every
// butterfly they serve; the product takes one add-subtract: with
// p = (wr br, wr bi) and q = (wi bi, wi br), lanes p0 - q0 and p1 + q1. The
// forward's (wr br + wi bi, wr bi - wi br) is (wr br - (-wi) bi,
// wr bi + (-wi) br) exactly, since (-wi) b is -(wi b) and x - (-y) is x + y;
// the inverse conjugates the twiddle, and its (wr br + (-wi) bi,
// wr bi - (-wi) br) is (wr br - wi bi, wr bi + wi br) in the same way. Every
// bit is the scalar butterfly's.

struct PairTwiddle {
    __m256d wr, wi;
};

template <bool INVERSE>
REAL_FFT_AVX2 inline PairTwiddle pair_twiddle(__m256d w)
{
    const __m256d wi = _mm256_permute_pd(w, 0xF);
    return {_mm256_movedup_pd(w), INVERSE ? wi : _mm256_xor_pd(wi, _mm256_set1_pd(-0.0))};
}

REAL_FFT_AVX2 inline void pair_butterfly(__m256d& top, __m256d& bottom, PairTwiddle w)
{
    const __m256d p = _mm256_mul_pd(w.wr, bottom);
    const __m256d q = _mm256_mul_pd(w.wi, _mm256_permute_pd(bottom, 0x5));
    const __m256d t = _mm256_addsub_pd(p, q);
    bottom = _mm256_sub_pd(top, t);
    top = _mm256_add_pd(top, t);
}

// The top stage's twiddles (see top_twiddle) at positions k and k + 1, split:
// with A = T(2k) and B = T(n/4 - 2k), `low` for positions k, k + 1 is (B, A)
// and `high` for k + n/8, k + 1 + n/8 is (-A, B). Two loads of the table, at
// T(2k) and ending at T(n/4 - 2k).
template <bool INVERSE>
REAL_FFT_AVX2 inline void top_pair_twiddles(const double* table, Index quarter, Index k, PairTwiddle* low,
                                            PairTwiddle* high)
{
    const __m256d a = _mm256_loadu_pd(table + 2 * k);                // A0 . A1 .
    const __m256d b = _mm256_loadu_pd(table + quarter - 2 * k - 3);  // . B1 . B0
    const __m256d bb = _mm256_permute4x64_pd(b, _MM_SHUFFLE(1, 1, 3, 3));  // B0 B0 B1 B1
    const __m256d aa = _mm256_movedup_pd(a);                                // A0 A0 A1 A1
    const __m256d negative = _mm256_set1_pd(-0.0);
    const __m256d minus_aa = _mm256_xor_pd(aa, negative);
    *low = {bb, INVERSE ? aa : minus_aa};
    *high = {minus_aa, INVERSE ? bb : _mm256_xor_pd(bb, negative)};
}

// Stages 1 and 2 over a block: four consecutive points at a time; with
// a map, a cell at a time, leaving out the dead cells.
template <bool INVERSE>
REAL_FFT_AVX2 void vector_first_stages(double* block, Index points, LiveCells live)
{
    const __m128d w1 = _mm_loadu_pd(twiddles_of(1));
    const PairTwiddle t1 = pair_twiddle<INVERSE>(_mm256_set_m128d(w1, w1));
    const PairTwiddle t2 = pair_twiddle<INVERSE>(_mm256_loadu_pd(twiddles_of(2)));
    const Index step = live.prefix ? Index{1} << live.cell_bits : points;
    for (Index c = 0; c < points; c += step) {
        if (!group_live(live, c, step))
            continue;
        for (Index g = c; g < c + step; g += 4) {
            double* p = block + 2 * g;
            const __m256d v01 = _mm256_loadu_pd(p);
            const __m256d v23 = _mm256_loadu_pd(p + 4);
            __m256d top = _mm256_permute2f128_pd(v01, v23, 0x20);     // points 0, 2
            __m256d bottom = _mm256_permute2f128_pd(v01, v23, 0x31);  // points 1, 3
            pair_butterfly(top, bottom, t1);
            __m256d top2 = _mm256_permute2f128_pd(top, bottom, 0x20);     // 0, 1
            __m256d bottom2 = _mm256_permute2f128_pd(top, bottom, 0x31);  // 2, 3
            pair_butterfly(top2, bottom2, t2);
            _mm256_storeu_pd(p, top2);
            _mm256_storeu_pd(p + 4, bottom2);
        }
    }
}

// The top stage alone, its twiddles from the table: one group of n/2 points.
template <bool INVERSE>
REAL_FFT_AVX2 void vector_top_stage(double* block, Index span)
{
    const Index half_span = span / 2;
    for (Index k = 0; k < half_span; k += 2) {
        PairTwiddle w[2];
        top_pair_twiddles<INVERSE>(cached_table, cached_quarter_size, k, &w[0], &w[1]);
        for (int part = 0; part < 2; ++part) {
            double* p0 = block + 2 * (k + part * half_span);
            double* p1 = p0 + 2 * span;
            __m256d top = _mm256_loadu_pd(p0);
            __m256d bottom = _mm256_loadu_pd(p1);
            pair_butterfly(top, bottom, w[part]);
            _mm256_storeu_pd(p0, top);
            _mm256_storeu_pd(p1, bottom);
        }
    }
}

template <bool INVERSE>
REAL_FFT_AVX2 void vector_stage(double* block, Index points, Index span, LiveCells live)
{
    if (is_top_from_table(span)) {
        // The top stage's one group holds a live point whenever the block is run.
        prepare_group(block, live, 0, 2 * span, 2);
        vector_top_stage<INVERSE>(block, span);
        return;
    }
    const double* w = twiddles_of(span);
    for (Index g = 0; g < points; g += 2 * span) {
        if (!prepare_group(block, live, g, 2 * span, 2))
            continue;
        for (Index k = 0; k < span; k += 2) {
            double* p0 = block + 2 * (g + k);
            double* p1 = p0 + 2 * span;
            __m256d top = _mm256_loadu_pd(p0);
            __m256d bottom = _mm256_loadu_pd(p1);
            pair_butterfly(top, bottom, pair_twiddle<INVERSE>(_mm256_loadu_pd(w + 2 * k)));
            _mm256_storeu_pd(p0, top);
            _mm256_storeu_pd(p1, bottom);
        }
    }
}

// ---- AVX2 kernels with split twiddles --------------------------------------
//
// The twiddle product from (wr, wr) and the inverse's (-wi, wi), lane pair by
// lane pair: p = (wr br, wr bi), q = ((-wi) bi, wi br); the inverse's product
// is p + q, the forward's p - q. Lane by lane these are the butterfly's own
// operations on the same values: (-wi) bi is -(wi bi) exactly, x + (-y) is
// x - y and x - (-y) is x + y, so every bit is the scalar butterfly's.

template <bool INVERSE>
REAL_FFT_AVX2 inline __m256d split_product(__m256d wr, __m256d wis, __m256d b)
{
    const __m256d p = _mm256_mul_pd(wr, b);
    const __m256d q = _mm256_mul_pd(wis, _mm256_permute_pd(b, 0x5));
    return INVERSE ? _mm256_add_pd(p, q) : _mm256_sub_pd(p, q);
}

template <bool INVERSE>
REAL_FFT_AVX2 inline void split_butterfly(__m256d& top, __m256d& bottom, __m256d wr, __m256d wis)
{
    const __m256d t = split_product<INVERSE>(wr, wis, bottom);
    bottom = _mm256_sub_pd(top, t);
    top = _mm256_add_pd(top, t);
}

struct SplitTwiddle {
    __m256d wr, wis;
};

REAL_FFT_AVX2 inline SplitTwiddle load_split(const double* w)
{
    return {_mm256_load_pd(w), _mm256_load_pd(w + 4)};
}

// The twiddles of stages 1 to 4: stage 1's (1, 0) at both positions, stage
// 2's pair, stage 3's two pairs, and stage 4's four pairs in memory.
struct FirstStageTwiddles {
    SplitTwiddle t1, t2, t4[2];
    const double* w8;
};

REAL_FFT_AVX2 inline FirstStageTwiddles first_stage_twiddles()
{
    const double* w1 = twiddles_of(1);
    return {{_mm256_set1_pd(w1[0]), _mm256_set_pd(w1[1], -w1[1], w1[1], -w1[1])},
            load_split(split_twiddles_of(2)),
            {load_split(split_twiddles_of(4)), load_split(split_twiddles_of(4) + 8)},
            split_twiddles_of(8)};
}

// Every four points of a cell live.
constexpr unsigned ALL_QUADS = 0xF;

// Stages 1 to 4 of one cell of 16 points, in registers: v[j] holds points
// 2j and 2j + 1, before and after. A cell's stages 1 to 4 read only its own
// points, so the stages' kernel and the bit reversal (vector_staged_rows)
// both run this, and give the same doubles. Bit q of `quads` clear says that
// points 4q to 4q + 3 are +0: their butterflies of stages 1 and 2, and
// those of stage 3 where the other four points of their eight are +0 too,
// are left out, since from +0 and +0 a butterfly gives +0 in all four
// doubles whatever its twiddle (+0 + t = +0 - t = +0 for the zero t that
// the product then is).
template <bool INVERSE>
REAL_FFT_AVX2 inline void cell_first_four_stages(__m256d (&v)[8], const FirstStageTwiddles& t, unsigned quads)
{
    // Stages 1 and 2 on each four points: (0, 2) and (1, 3) through
    // stage 1, then (0, 1) and (2, 3) through stage 2.
    for (int q = 0; q < 4; ++q) {
        if ((quads >> q & 1) == 0)
            continue;
        __m256d top = _mm256_permute2f128_pd(v[2 * q], v[2 * q + 1], 0x20);
        __m256d bottom = _mm256_permute2f128_pd(v[2 * q], v[2 * q + 1], 0x31);
        split_butterfly<INVERSE>(top, bottom, t.t1.wr, t.t1.wis);
        v[2 * q] = _mm256_permute2f128_pd(top, bottom, 0x20);
        v[2 * q + 1] = _mm256_permute2f128_pd(top, bottom, 0x31);
        split_butterfly<INVERSE>(v[2 * q], v[2 * q + 1], t.t2.wr, t.t2.wis);
    }
    // Stage 3: points j and j + 4 of each eight, positions (0, 1) and (2, 3).
    for (int e = 0; e < 8; e += 4) {
        if ((quads >> (e / 2) & 3) == 0)
            continue;
        split_butterfly<INVERSE>(v[e], v[e + 2], t.t4[0].wr, t.t4[0].wis);
        split_butterfly<INVERSE>(v[e + 1], v[e + 3], t.t4[1].wr, t.t4[1].wis);
    }
    // Stage 4: points j and j + 8.
    for (int j = 0; j < 4; ++j) {
        const SplitTwiddle t8 = load_split(t.w8 + 8 * j);
        split_butterfly<INVERSE>(v[j], v[j + 4], t8.wr, t8.wis);
    }
}

// Stages 1 to 4 over a block of at least 16 points, one cell at a time;
// with a map, the dead cells are left out.
template <bool INVERSE>
REAL_FFT_AVX2 void vector_first_four_stages(double* block, Index points, LiveCells live)
{
    const FirstStageTwiddles t = first_stage_twiddles();
    constexpr Index CELL = 16;
    for (Index c = 0; c < points; c += CELL) {
        if (!group_live(live, c, CELL))
            continue;
        double* p = block + 2 * c;
        __m256d v[8];
        for (int j = 0; j < 8; ++j)
            v[j] = _mm256_loadu_pd(p + 4 * j);
        cell_first_four_stages<INVERSE>(v, t, ALL_QUADS);
        for (int j = 0; j < 8; ++j)
            _mm256_storeu_pd(p + 4 * j, v[j]);
    }
}

// The four points 4q to 4q + 3 of every row that swap_tiles writes come
// from source rows r(q), r(q) + 4, r(q) + 8 and r(q) + 12, with r(q) the
// reversed two bits of q: bit q of the result is set where one of them is
// among the rows `read`, the others being +0.
inline unsigned live_quads(unsigned read)
{
    unsigned quads = 0;
    for (int q = 0; q < 4; ++q)
        quads |= (read & (0x1111u << reversed_bits(q, 2))) != 0 ? 1u << q : 0u;
    return quads;
}

// move_rows with stages 1 to 4: each row's points gathered into registers,
// two to a vector, through the stages, and stored once. Four points that
// come from rows not `read` are +0, and are not loaded.
template <bool INVERSE>
REAL_FFT_AVX2 void staged_rows(double* out, Index row_stride, const TileSource& source, unsigned written,
                               unsigned read)
{
    const FirstStageTwiddles t = first_stage_twiddles();
    const unsigned quads = live_quads(read);
    for (int row = 0; row < TILE; ++row) {
        if ((written >> row & 1) == 0)
            continue;
        const Index c = REVERSED_NIBBLES[static_cast<std::size_t>(row)];
        __m256d v[8];
        for (std::size_t j = 0; j < 8; ++j)
            v[j] = (quads >> (j / 2) & 1) == 0
                       ? _mm256_setzero_pd()
                       : _mm256_set_m128d(_mm_loadu_pd(source[REVERSED_NIBBLES[2 * j + 1]] + 2 * c),
                                          _mm_loadu_pd(source[REVERSED_NIBBLES[2 * j]] + 2 * c));
        cell_first_four_stages<INVERSE>(v, t, quads);
        double* point = out + 2 * row * row_stride;
        for (int j = 0; j < 8; ++j)
            _mm256_storeu_pd(point + 4 * j, v[j]);
    }
}

REAL_FFT_AVX2 void vector_staged_rows(double* out, Index row_stride, const TileSource& source, unsigned written,
                                      unsigned read, RowStages stages)
{
    if (stages == RowStages::inverse)
        staged_rows<true>(out, row_stride, source, written, read);
    else
        staged_rows<false>(out, row_stride, source, written, read);
}

// Positions k and k + 1 of one group of stages `span` and 2 `span`: the
// four points (k, k + L, k + 2L, k + 3L) and the four after them go through
// both stages before the next are read; the twiddles split (SPLIT, 2 span at
// most SPLIT_MAX_SPAN), as copied, or for the top stage (TOP) from the
// table. With MASKED, the quarters whose bit in `live` is clear are read as
// +0, not loaded; a first-stage butterfly of two such quarters is left out,
// since from +0 and +0 a butterfly gives +0 in all four doubles whatever its
// twiddle (+0 + t = +0 - t = +0 for the zero t that the product then is).
template <bool SPLIT, bool INVERSE, bool MASKED, bool TOP>
REAL_FFT_AVX2 inline void vector_pair_step(double* group, Index span, const double* w1, const double* w2,
                                           unsigned live, Index k)
{
    const bool low_pair = !MASKED || (live & 3) != 0;
    const bool high_pair = !MASKED || (live & 12) != 0;
    double* p[4];
    __m256d a[4];
    for (int q = 0; q < 4; ++q) {
        p[q] = group + 2 * (k + q * span);
        a[q] = !MASKED || (live >> q & 1) ? _mm256_loadu_pd(p[q]) : _mm256_setzero_pd();
    }
    if constexpr (SPLIT) {
        const SplitTwiddle w = load_split(w1 + 4 * k);
        const SplitTwiddle w_low = load_split(w2 + 4 * k);
        const SplitTwiddle w_high = load_split(w2 + 4 * (k + span));
        if (low_pair)
            split_butterfly<INVERSE>(a[0], a[1], w.wr, w.wis);
        if (high_pair)
            split_butterfly<INVERSE>(a[2], a[3], w.wr, w.wis);
        split_butterfly<INVERSE>(a[0], a[2], w_low.wr, w_low.wis);
        split_butterfly<INVERSE>(a[1], a[3], w_high.wr, w_high.wis);
    } else {
        // Each twiddle split once, for the two butterflies it serves.
        const PairTwiddle w = pair_twiddle<INVERSE>(_mm256_loadu_pd(w1 + 2 * k));
        PairTwiddle w_low, w_high;
        if constexpr (TOP) {
            top_pair_twiddles<INVERSE>(cached_table, cached_quarter_size, k, &w_low, &w_high);
        } else {
            w_low = pair_twiddle<INVERSE>(_mm256_loadu_pd(w2 + 2 * k));
            w_high = pair_twiddle<INVERSE>(_mm256_loadu_pd(w2 + 2 * (k + span)));
        }
        if (low_pair)
            pair_butterfly(a[0], a[1], w);
        if (high_pair)
            pair_butterfly(a[2], a[3], w);
        pair_butterfly(a[0], a[2], w_low);
        pair_butterfly(a[1], a[3], w_high);
    }
    for (int q = 0; q < 4; ++q)
        _mm256_storeu_pd(p[q], a[q]);
}

// One group, position by position. The passes with copied twiddles (the
// upper stages, whose quarters lie 256 KB and more apart and come from L3)
// take four positions a turn, so that each turn reads and writes whole
// cache lines of the four quarters and of the twiddles; their span is a
// multiple of 4.
template <bool SPLIT, bool INVERSE, bool MASKED, bool TOP>
REAL_FFT_AVX2 inline void vector_pair_steps(double* group, Index span, const double* w1, const double* w2,
                                            unsigned live)
{
    static_assert(SPLIT_MAX_SPAN % 4 == 0, "a span with copied twiddles, above SPLIT_MAX_SPAN, is a multiple of 4");
    for (Index k = 0; k < span; k += SPLIT ? 2 : 4) {
        vector_pair_step<SPLIT, INVERSE, MASKED, TOP>(group, span, w1, w2, live, k);
        if constexpr (!SPLIT)
            vector_pair_step<SPLIT, INVERSE, MASKED, TOP>(group, span, w1, w2, live, k + 2);
    }
}

template <bool SPLIT, bool INVERSE, bool MASKED>
REAL_FFT_AVX2 inline void vector_pair_group(double* group, Index span, const double* w1, const double* w2, bool top,
                                            unsigned live)
{
    // Only the copied-twiddle passes reach the top stage.
    if constexpr (!SPLIT) {
        if (top) {
            vector_pair_steps<false, INVERSE, MASKED, true>(group, span, w1, w2, live);
            return;
        }
    }
    vector_pair_steps<SPLIT, INVERSE, MASKED, false>(group, span, w1, w2, live);
}

// Stages `span` and 2 `span` over a block, group by group, leaving out the
// groups without a live cell.
template <bool SPLIT, bool INVERSE>
REAL_FFT_AVX2 void vector_stage_pair(double* block, Index points, Index span, LiveCells live)
{
    const bool top = is_top_from_table(2 * span);
    const double* w1 = SPLIT ? split_twiddles_of(span) : twiddles_of(span);
    const double* w2 = SPLIT ? split_twiddles_of(2 * span) : top ? nullptr : twiddles_of(2 * span);
    for (Index g = 0; g < points; g += 4 * span) {
        const unsigned parts = live_parts(live, g, 4 * span, 4);
        if (parts == 15)
            vector_pair_group<SPLIT, INVERSE, false>(block + 2 * g, span, w1, w2, top, parts);
        else if (parts != 0)
            vector_pair_group<SPLIT, INVERSE, true>(block + 2 * g, span, w1, w2, top, parts);
    }
}
#endif

// ---- stage schedule -------------------------------------------------------

// Stages of span `first_span`, 2 first_span, ... while the span is below
// `points`, over one block of `points` points starting at point `base`, two
// at a time where two remain. A block without a live cell is left as it is
// (real_fft_band.cpp argues why that changes no double); one whose cells
// are all live runs without the map. A block starts at a multiple of its
// size, which is at least a cell's, so its own map starts at a cell.
void run_stages(double* data, Index base, Index points, Index first_span, int inverse, LiveCells live)
{
    if (live.prefix) {
        const CellCount cells = count_cells(live, base, points);
        if (cells.live == 0)
            return;
        if (cells.live == cells.cells)
            live = LiveCells{};
        else
            live.prefix += base >> live.cell_bits;
    }
    double* block = data + 2 * base;
    Index span = first_span;
#ifdef PINKGEN_AVX2_KERNELS
    if (vector_kernels) {
        if (span == 1 && points >= 16) {
            if (inverse)
                vector_first_four_stages<true>(block, points, live);
            else
                vector_first_four_stages<false>(block, points, live);
            span = 16;
        } else if (span == 1 && points >= 4) {
            if (inverse)
                vector_first_stages<true>(block, points, live);
            else
                vector_first_stages<false>(block, points, live);
            span = 4;
        }
        if (span >= 2) {
            for (; 4 * span <= points; span *= 4) {
                const bool split_form = 2 * span <= SPLIT_MAX_SPAN;
                auto* const pair = inverse ? (split_form ? vector_stage_pair<true, true> : vector_stage_pair<false, true>)
                                           : (split_form ? vector_stage_pair<true, false> : vector_stage_pair<false, false>);
                pair(block, points, span, live);
            }
            if (span < points) {
                if (inverse)
                    vector_stage<true>(block, points, span, live);
                else
                    vector_stage<false>(block, points, span, live);
            }
            return;
        }
    }
#endif
    for (; 4 * span <= points; span *= 4)
        scalar_stage_pair(block, points, span, inverse, live);
    if (span < points)
        scalar_stage(block, points, span, inverse, live);
}

} // namespace

// Depth-first: every L1 block through its stages, then every L2 block, then
// the whole array. After a bit reversal that ran stages 1 to 4 on every live
// cell (row_stages: blocks of at least 256 points), the L1 blocks begin at
// span 16.
void staged_butterflies(double* data, Index points, int inverse, LiveCells live, RowStages done)
{
    const Index block1 = points < L1_BLOCK ? points : L1_BLOCK;
    const Index block2 = points < L2_BLOCK ? points : L2_BLOCK;
    const Index first_span = done == RowStages::none ? 1 : 16;
    for (Index b2 = 0; b2 < points; b2 += block2) {
        for (Index b1 = b2; b1 < b2 + block2; b1 += block1)
            run_stages(data, b1, block1, first_span, inverse, live);
        if (block2 > block1)
            run_stages(data, b2, block2, block1, inverse, live);
    }
    if (points > block2)
        run_stages(data, 0, points, block2, inverse, live);
}

namespace {

// The stages written out, reading the table itself, for sizes beyond the
// per-stage twiddles.
void table_butterflies(double* data, const double* table, Index size, Index quarter, int inverse)
{
    for (Index span = 1; span <= quarter; span *= 2)
        for (Index k = 0; k < span; ++k) {
            double wr, wi;
            stage_twiddle(table, size, quarter, span, k, &wr, &wi);
            if (inverse)
                wi = -wi;
            for (Index g = 0; g < size / 2; g += 2 * span) {
                double* top = data + 2 * (g + k);
                butterfly(top, top + 2 * span, wr, wi);
            }
        }
}
// ---- split step -----------------------------------------------------------

} // namespace

void split_pass(double* data, const double* table, Index half, Index quarter, Index k, int inverse,
                double scale_k, double scale_kp)
{
    const Index kp = half - k;
    const double ar = data[2 * k] * scale_k;
    const double ai = data[2 * k + 1] * scale_k;
    const double br = data[2 * kp] * scale_kp;
    const double bi = data[2 * kp + 1] * scale_kp;
    const double sr = ar + br;
    const double dr = ar - br;
    const double si = ai + bi;
    const double di = ai - bi;
    const double wi = table[k];
    const double wr = inverse ? -table[quarter - k] : table[quarter - k];
    const double u = wr * dr + wi * si;
    const double v = wr * si - wi * dr;
    data[2 * k + 1] = (di - u) * 0.5;
    data[2 * kp + 1] = (di + u) * -0.5;
    data[2 * k] = (sr + v) * 0.5;
    data[2 * kp] = (sr - v) * 0.5;
}

namespace {

#ifdef PINKGEN_AVX2_KERNELS
// Passes k and k + 1 at once from k = `begin` (at least 1) while k + 1 is at
// most `last` and below n/4: their bins and their partners' (k' - 1, k')
// are four distinct bins. The same operations as split_pass, lane by lane
// (x - y as x + (-y), exactly). Returns the first pass not done.
REAL_FFT_AVX2 Index vector_split(double* data, const double* table, Index half, Index quarter, int inverse,
                                 double scale, Index begin, Index last)
{
    const __m256d scales = _mm256_set1_pd(scale);
    const __m256d odd_negative = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    const __m256d even_negative = _mm256_set_pd(0.0, -0.0, 0.0, -0.0);
    const __m256d halves = _mm256_set1_pd(0.5);
    const __m256d partner_halves = _mm256_set_pd(-0.5, 0.5, -0.5, 0.5);
    const __m256d wr_sign = inverse ? _mm256_set1_pd(-0.0) : _mm256_setzero_pd();
    Index k = begin;
    for (; k + 1 <= last && k + 1 < quarter; k += 2) {
        const Index kp = half - k;
        const __m256d a = _mm256_mul_pd(_mm256_loadu_pd(data + 2 * k), scales);   // ar0 ai0 ar1 ai1
        const __m256d b_reversed = _mm256_loadu_pd(data + 2 * (kp - 1));          // bins k'-1, k'
        const __m256d b = _mm256_mul_pd(_mm256_permute2f128_pd(b_reversed, b_reversed, 0x01), scales);
        const __m256d sum = _mm256_add_pd(a, b);         // sr0 si0 sr1 si1
        const __m256d difference = _mm256_sub_pd(a, b);  // dr0 di0 dr1 di1
        // wi = T(k), T(k+1); wr = T(n/4 - k), T(n/4 - k - 1), each twice.
        const __m128d wi_pair = _mm_loadu_pd(table + k);
        const __m128d wr_pair = _mm_loadu_pd(table + quarter - k - 1);
        const __m256d wi = _mm256_permute_pd(_mm256_set_m128d(wi_pair, wi_pair), 0xC);
        const __m256d wr = _mm256_xor_pd(_mm256_permute_pd(_mm256_set_m128d(wr_pair, wr_pair), 0x3), wr_sign);
        const __m256d ds = _mm256_blend_pd(difference, sum, 0xA);  // dr0 si0 dr1 si1
        const __m256d sd = _mm256_permute_pd(ds, 0x5);             // si0 dr0 si1 dr1
        // (u, v) = (wr dr + wi si, wr si - wi dr)
        const __m256d uv = _mm256_add_pd(_mm256_mul_pd(wr, ds), _mm256_xor_pd(_mm256_mul_pd(wi, sd), odd_negative));
        const __m256d vu = _mm256_permute_pd(uv, 0x5);
        const __m256d sd_out = _mm256_blend_pd(sum, difference, 0xA);  // sr0 di0 sr1 di1
        // bin k = ((sr + v) 0.5, (di - u) 0.5); bin k' = ((sr - v) 0.5, (di + u) (-0.5))
        const __m256d bin_k = _mm256_mul_pd(_mm256_add_pd(sd_out, _mm256_xor_pd(vu, odd_negative)), halves);
        const __m256d bin_kp =
            _mm256_mul_pd(_mm256_add_pd(sd_out, _mm256_xor_pd(vu, even_negative)), partner_halves);
        _mm256_storeu_pd(data + 2 * k, bin_k);
        _mm256_storeu_pd(data + 2 * (kp - 1), _mm256_permute2f128_pd(bin_kp, bin_kp, 0x01));
    }
    return k;
}
#endif

} // namespace

// The passes touch disjoint bins, so their order is free.
void split_passes(double* data, const double* table, Index half, Index quarter, int inverse, double scale,
                  Index begin, Index last)
{
    Index k = begin;
#ifdef PINKGEN_AVX2_KERNELS
    if (vector_kernels)
        k = vector_split(data, table, half, quarter, inverse, scale, begin, last);
#endif
    for (; k <= last; ++k)
        split_pass(data, table, half, quarter, k, inverse, scale, scale);
}

namespace {

// The whole split step, each double read through `scale` (the forward
// transform's 2/n; 1.0 multiplies exactly). Forward, bin n/2 first takes the
// scaled copy of bin 0, which pass 0 then reads unscaled.
void split(double* data, const double* table, Index half, Index quarter, int inverse, double scale)
{
    if (!inverse) {
        data[2 * half] = data[0] * scale;
        data[2 * half + 1] = data[1] * scale;
    }
    split_pass(data, table, half, quarter, 0, inverse, scale, inverse ? scale : 1.0);
    split_passes(data, table, half, quarter, inverse, scale, 1, quarter);
}

void butterflies(double* data, const double* table, int inverse, RowStages done)
{
    if (have_stage_twiddles)
        staged_butterflies(data, cached_size / 2, inverse, LiveCells{}, done);
    else
        table_butterflies(data, table, cached_size, cached_quarter_size, inverse);
}

} // namespace

void prepare(double* sine_table, std::int32_t log2_size)
{
    vector_kernels = cpu_use_avx2_kernels();
    if (log2_size != cached_log2_size || sine_table != cached_table) {
        build_sine_table(sine_table, log2_size);
        build_stage_twiddles(sine_table, log2_size);
    }
}

} // namespace real_fft_steps

using namespace real_fft_steps;

std::int32_t bit_reverse(std::int32_t index, std::int32_t bits)
{
    return reversed_bits(index, bits);
}

int real_fft_split(double* data, const double* sine_table, std::int32_t half_size, int inverse)
{
    vector_kernels = cpu_use_avx2_kernels();
    split(data, sine_table, half_size, half_size / 2, inverse, 1.0);
    return 0;
}

int real_fft(double* data, std::int32_t log2_size, double* sine_table, int inverse)
{
    if (log2_size < 2 || log2_size > 30)
        return -1;
    prepare(sine_table, log2_size);
    const Index half = cached_size / 2;
    const Index quarter = cached_quarter_size;

    if (!inverse) {
        const RowStages done = bit_reverse_points(data, log2_size - 1, 0);
        butterflies(data, sine_table, 0, done);
        split(data, sine_table, half, quarter, 0, 2.0 / static_cast<double>(cached_size));
    } else {
        split(data, sine_table, half, quarter, 1, 1.0);
        const RowStages done = bit_reverse_points(data, log2_size - 1, 1);
        butterflies(data, sine_table, 1, done);
    }
    return 0;
}
