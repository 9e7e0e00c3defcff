// SPDX-License-Identifier: MIT
// The stage passes of every family, written once over the family's vector
// type: the group loop, the live masks, the masked and top forms, the top
// stage and the step. A family's file defines its type in its own
// anonymous namespace and instantiates stage<Type, INVERSE>,
// stage_pair<Type, INVERSE> and, where they pay, stage_triple<Type,
// INVERSE> into its rows of kernels, compiled with its own flags; with a
// type of internal linkage every instantiation is internal too, and this
// header defines nothing with external linkage. Private to dsp/.
//
// A family's type V holds:
//   SHAPE                   its PassShape (below)
//   Vec, load, store, zero  a vector of SHAPE.points complex points
//   butterfly<INVERSE>(top, bottom, w)
//   copied(w, k)            the twiddles of positions k .. from a stage's
//                           copied twiddles
//   split(w, k), split_twiddles(tables, span)  the same from a stage's
//                           split twiddles, and where they lie, for the
//                           spans of SHAPE.split_spans
//   top(tables, k, low, high)  the top stage's from the table, positions
//                           k .. and k + L/2 .. (top_twiddle)
// A twiddle holds the forward's signs; the butterfly's product takes the
// direction (docs/design.md, "One complex product").
#pragma once

#include "fft_kernels.h"

#include <type_traits>

namespace real_fft_steps {
namespace {

// A family's widths: the points of a vector (every span that a pass runs
// is a multiple of it), the spans whose split twiddles the passes read
// (none where the first is 0), and the positions of a turn of a pair
// pass's loop with split and with copied twiddles.
struct PassShape {
    Index points;
    Index split_spans[2];
    Index split_turn, copied_turn;
};

// Where a pass reads its twiddles.
enum class Twiddles { split, copied, top };

template <class V>
inline Twiddles twiddles_for(const FftTables& tables, Index span)
{
    if (is_top_from_table(tables, span))
        return Twiddles::top;
    return span >= V::SHAPE.split_spans[0] && span <= V::SHAPE.split_spans[1] ? Twiddles::split : Twiddles::copied;
}

// The twiddles of a pass over the stages `first_span` .. `last_span`:
// split only where all of them have split twiddles.
template <class V>
inline Twiddles pass_twiddles(const FftTables& tables, Index first_span, Index last_span)
{
    const Twiddles last = twiddles_for<V>(tables, last_span);
    return last == Twiddles::split && twiddles_for<V>(tables, first_span) != Twiddles::split ? Twiddles::copied
                                                                                             : last;
}

// `pass` called with the form of twiddles `from` as a constant.
template <class V, class Pass>
inline void with_twiddles(Twiddles from, Pass pass)
{
    using split = std::integral_constant<Twiddles, Twiddles::split>;
    using copied = std::integral_constant<Twiddles, Twiddles::copied>;
    using top = std::integral_constant<Twiddles, Twiddles::top>;
    if constexpr (V::SHAPE.split_spans[0] > 0)
        if (from == Twiddles::split)
            return pass(split {});
    if (from == Twiddles::top)
        return pass(top {});
    pass(copied {});
}

template <class V, Twiddles FROM>
[[gnu::always_inline]] inline auto twiddle_at(const double* w, Index k)
{
    if constexpr (FROM == Twiddles::split)
        return V::split(w, k);
    else
        return V::copied(w, k);
}

template <class V, Twiddles FROM>
inline const double* stage_twiddles(const FftTables& tables, Index span)
{
    if constexpr (FROM == Twiddles::split)
        return V::split_twiddles(tables, span);
    else if constexpr (FROM == Twiddles::copied)
        return twiddles_of(tables, span);
    else
        return nullptr;
}

// Part `part` of a group: with MASKED, +0 where its bit in `live` is clear
// (a part without a live cell, docs/design.md, "The band inverse's
// exactness"), and not read.
template <class V, bool MASKED>
[[gnu::always_inline]] inline typename V::Vec load_part(const double* p, unsigned live, int part)
{
    return !MASKED || (live >> part & 1) ? V::load(p) : V::zero();
}

// ---- a stage alone ----------------------------------------------------------------

template <class V, bool INVERSE, bool MASKED, class Twiddle>
[[gnu::always_inline]] inline void single_step(double* group, Index span, unsigned live, Index k, const Twiddle& w)
{
    double* p0 = group + 2 * k;
    double* p1 = p0 + 2 * span;
    typename V::Vec top = load_part<V, MASKED>(p0, live, 0);
    typename V::Vec bottom = load_part<V, MASKED>(p1, live, 1);
    V::template butterfly<INVERSE>(top, bottom, w);
    V::store(p0, top);
    V::store(p1, bottom);
}

template <class V, bool INVERSE, bool MASKED, Twiddles FROM>
inline void single_group(double* group, Index span, const double* w, unsigned live, const FftTables& tables)
{
    if constexpr (FROM == Twiddles::top) {
        const Index half_span = span / 2;
        for (Index k = 0; k < half_span; k += V::SHAPE.points) {
            typename V::Twiddle low, high;
            V::top(tables, k, &low, &high);
            single_step<V, INVERSE, MASKED>(group, span, live, k, low);
            single_step<V, INVERSE, MASKED>(group, span, live, k + half_span, high);
        }
    } else {
        for (Index k = 0; k < span; k += V::SHAPE.points)
            single_step<V, INVERSE, MASKED>(group, span, live, k, twiddle_at<V, FROM>(w, k));
    }
}

template <class V, bool INVERSE, Twiddles FROM>
[[gnu::noinline]] void single_pass(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const double* w = stage_twiddles<V, FROM>(tables, span);
    for (Index g = 0; g < points; g += 2 * span) {
        const unsigned parts = live_parts(live, g, 2 * span, 2);
        if (parts == 3)
            single_group<V, INVERSE, false, FROM>(block + 2 * g, span, w, parts, tables);
        else if (parts != 0)
            single_group<V, INVERSE, true, FROM>(block + 2 * g, span, w, parts, tables);
    }
}

// Stage `span` alone over a block (a last one where the stages do not pair
// up), leaving out the groups without a live cell.
template <class V, bool INVERSE>
void stage(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    with_twiddles<V>(pass_twiddles<V>(tables, span, span), [&](auto from) {
        single_pass<V, INVERSE, from.value>(block, points, span, live, tables);
    });
}

// ---- two stages at once -----------------------------------------------------------

// Positions k .. of one vector in a group of stages `span` and 2 `span`:
// the four quarters (k, k + L, k + 2L, k + 3L) through both stages. With
// MASKED, a first-stage butterfly of two quarters without a live cell is
// left out: it would write +0 where they hold +0 (docs/design.md).
template <class V, bool INVERSE, bool MASKED, Twiddles FROM>
[[gnu::always_inline]] inline void pair_step(double* group, Index span, const double* w1, const double* w2,
                                             unsigned live, Index k, const FftTables& tables)
{
    double* p[4];
    typename V::Vec a[4];
    for (int quarter = 0; quarter < 4; ++quarter) {
        p[quarter] = group + 2 * (k + quarter * span);
        a[quarter] = load_part<V, MASKED>(p[quarter], live, quarter);
    }
    typename V::Twiddle w, low, high;
    if constexpr (FROM == Twiddles::top) {
        w = V::copied(w1, k);
        V::top(tables, k, &low, &high);
    } else {
        w = twiddle_at<V, FROM>(w1, k);
        low = twiddle_at<V, FROM>(w2, k);
        high = twiddle_at<V, FROM>(w2, k + span);
    }
    if (!MASKED || (live & 3) != 0)
        V::template butterfly<INVERSE>(a[0], a[1], w);
    if (!MASKED || (live & 12) != 0)
        V::template butterfly<INVERSE>(a[2], a[3], w);
    V::template butterfly<INVERSE>(a[0], a[2], low);
    V::template butterfly<INVERSE>(a[1], a[3], high);
    for (int quarter = 0; quarter < 4; ++quarter)
        V::store(p[quarter], a[quarter]);
}

template <class V, bool INVERSE, Twiddles FROM>
[[gnu::noinline]] void pair_pass(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    constexpr Index TURN = FROM == Twiddles::split ? V::SHAPE.split_turn : V::SHAPE.copied_turn;
    static_assert(TURN % V::SHAPE.points == 0, "a turn takes whole vectors");
    // The top stage's first stage reads copied twiddles.
    const double* w1 = stage_twiddles<V, FROM == Twiddles::top ? Twiddles::copied : FROM>(tables, span);
    const double* w2 = stage_twiddles<V, FROM>(tables, 2 * span);
    for (Index g = 0; g < points; g += 4 * span) {
        const unsigned parts = live_parts(live, g, 4 * span, 4);
        double* group = block + 2 * g;
        if (parts == 15) {
            for (Index k = 0; k < span; k += TURN)
                for (Index j = 0; j < TURN; j += V::SHAPE.points)
                    pair_step<V, INVERSE, false, FROM>(group, span, w1, w2, parts, k + j, tables);
        } else if (parts != 0) {
            for (Index k = 0; k < span; k += TURN)
                for (Index j = 0; j < TURN; j += V::SHAPE.points)
                    pair_step<V, INVERSE, true, FROM>(group, span, w1, w2, parts, k + j, tables);
        }
    }
}

// Stages `span` and 2 `span` over a block, group by group, leaving out the
// groups without a live cell: both stages' twiddles split where the family
// reads them and the tables keep them, else copied, the top stage's from
// the table.
template <class V, bool INVERSE>
void stage_pair(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    with_twiddles<V>(pass_twiddles<V>(tables, span, 2 * span), [&](auto from) {
        pair_pass<V, INVERSE, from.value>(block, points, span, live, tables);
    });
}

// ---- three stages at once ---------------------------------------------------------

// Positions k .. of one vector in a group of stages `span`, 2 `span` and
// 4 `span`: the eight parts (k, k + L, .., k + 7L) through the three
// stages. With MASKED, a butterfly of parts that hold no live cell is left
// out, as in pair_step.
template <class V, bool INVERSE, bool MASKED, Twiddles FROM>
[[gnu::always_inline]] inline void triple_step(double* group, Index span, const double* w1, const double* w2,
                                               const double* w4, unsigned live, Index k)
{
    double* p[8];
    typename V::Vec a[8];
    for (int part = 0; part < 8; ++part) {
        p[part] = group + 2 * (k + part * span);
        a[part] = load_part<V, MASKED>(p[part], live, part);
    }
    const typename V::Twiddle first = twiddle_at<V, FROM>(w1, k);
    for (int part = 0; part < 8; part += 2)
        if (!MASKED || (live >> part & 3) != 0)
            V::template butterfly<INVERSE>(a[part], a[part + 1], first);
    const typename V::Twiddle second[2] = {twiddle_at<V, FROM>(w2, k), twiddle_at<V, FROM>(w2, k + span)};
    for (int part = 0; part < 8; part += 4)
        if (!MASKED || (live >> part & 15) != 0) {
            V::template butterfly<INVERSE>(a[part], a[part + 2], second[0]);
            V::template butterfly<INVERSE>(a[part + 1], a[part + 3], second[1]);
        }
    for (int part = 0; part < 4; ++part)
        V::template butterfly<INVERSE>(a[part], a[part + 4], twiddle_at<V, FROM>(w4, k + part * span));
    for (int part = 0; part < 8; ++part)
        V::store(p[part], a[part]);
}

template <class V, bool INVERSE, Twiddles FROM>
[[gnu::noinline]] void triple_pass(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    const double* w1 = stage_twiddles<V, FROM>(tables, span);
    const double* w2 = stage_twiddles<V, FROM>(tables, 2 * span);
    const double* w4 = stage_twiddles<V, FROM>(tables, 4 * span);
    for (Index g = 0; g < points; g += 8 * span) {
        const unsigned parts = live_parts(live, g, 8 * span, 8);
        double* group = block + 2 * g;
        if (parts == 255) {
            for (Index k = 0; k < span; k += V::SHAPE.points)
                triple_step<V, INVERSE, false, FROM>(group, span, w1, w2, w4, parts, k);
        } else if (parts != 0) {
            for (Index k = 0; k < span; k += V::SHAPE.points)
                triple_step<V, INVERSE, true, FROM>(group, span, w1, w2, w4, parts, k);
        }
    }
}

// Stages `span`, 2 `span` and 4 `span` over a block, group by group,
// leaving out the groups without a live cell (the top stage, which reads
// the table, after a pair).
template <class V, bool INVERSE>
void stage_triple(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    with_twiddles<V>(pass_twiddles<V>(tables, span, 4 * span), [&](auto from) {
        if constexpr (from.value == Twiddles::top) {
            stage_pair<V, INVERSE>(block, points, span, live, tables);
            stage<V, INVERSE>(block, points, 4 * span, live, tables);
        } else {
            triple_pass<V, INVERSE, from.value>(block, points, span, live, tables);
        }
    });
}

} // namespace
} // namespace real_fft_steps
