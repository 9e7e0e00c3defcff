// SPDX-License-Identifier: MIT
// The exact sum of squares: the blocked form against the sequential loop,
// on every kernel family the processor runs.
#include "square_sum.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

#include "kernel_testing.h"
#include "test_support.h"

namespace {

// Many vector blocks, and little memory for the WebAssembly build.
constexpr std::int32_t COUNT = 1 << 16;

double x[COUNT];

} // namespace

// The blocked energy must be the sequential sum's exact double on any data:
// ties at the rounding grid, wide exponents, and the grid's binade edges.
TEST(SquareSum, BlockedSumIsTheSequentialSum)
{
    for_each_kernel_family([](const KernelFamily& family) {
        SCOPED_TRACE(family.name);
        // E = 9 * 2^52 + 18 * 2^26 + 8 is an odd multiple of its ulp 8, so every term of 4
        // is a tie, rounded up on odd E and down on even: sequentially the
        // terms of 4 add 8 once. Rounding each term to the grid first would add 0.
        std::fill(x, x + COUNT, 0.0);
        x[0] = 3.0 * 0x1p26 + 3.0;
        std::fill(x + 1024, x + COUNT, 2.0);
        const double ties = square_sum_sequential(x, COUNT);
        EXPECT_EQ(ties, (9.0 * 0x1p52 + 18.0 * 0x1p26 + 8.0) + 8.0);
        EXPECT_EQ(bits(square_sum(family, x, COUNT)), bits(ties));

        std::uint64_t seed = 5;
        struct Case {
            const char* name;
            int min_exponent, max_exponent;
            bool alternate = false;   // the two extremes in turn, with alternating signs
        };
        for (const Case c : {Case{"narrow", -2, 2}, Case{"wide", -500, 500}, Case{"tiny", -1074, -1000},
                             Case{"huge", 480, 511}, Case{"alternating extremes", -500, 500, true}}) {
            SCOPED_TRACE(c.name);
            for (int trial = 0; trial < 4; ++trial) {
                for (int j = 0; j < COUNT; ++j) {
                    const std::uint64_t r = next_random(seed);
                    const int exponent =
                        c.alternate ? (j % 2 ? c.min_exponent : c.max_exponent)
                                    : c.min_exponent + static_cast<int>(r % static_cast<std::uint64_t>(
                                                                            c.max_exponent - c.min_exponent + 1));
                    // Short significands make exact squares and ties common.
                    const double significand = static_cast<double>(trial % 2 ? r >> 45 : 1 + (r >> 50));
                    x[j] = std::ldexp(c.alternate && j % 4 >= 2 ? -significand : significand, exponent);
                }
                // The first block starts from 0 and is summed term by term,
                // so only counts past two blocks reach a block kernel; none
                // of these but the whole is a multiple of a block, or of any
                // family's width, and the values past the count are not 0.
                for (const std::int32_t count : {COUNT, COUNT - 1, 1000, 2047, 2049, 4097, 3067}) {
                    EXPECT_EQ(bits(square_sum(family, x, count)), bits(square_sum_sequential(x, count)))
                        << "trial " << trial << ", " << count << " values";
                }
            }
        }
        // Every term the square of the smallest sample, -32768: exact in
        // either form, the sign of the sample squared away.
        std::fill(x, x + COUNT, -32768.0);
        for (const std::int32_t count : {COUNT, COUNT - 3})
            EXPECT_EQ(bits(square_sum(x, count)), bits(0x1p30 * count)) << count << " values";
    });
}

// On noise the two forms sum to the same double, and where the processor
// has the vector form, it does most of the work. The fixture keeps the sum
// in one binade, [2^20, 2^21), after the first value, so every block but
// the first (which starts from 0, outside the blocked form's range) can
// run as a vector.
TEST(SquareSum, VectorFormsRunAndAgreeWithTheScalarOnNoise)
{
    fill_uniform(x, COUNT, 11);
    x[0] = 1025.0;
    const double sequential = square_sum_sequential(x, COUNT);
    EXPECT_GE(sequential, 0x1p20);
    EXPECT_LT(sequential, 0x1p21);
    for_each_kernel_family([sequential](const KernelFamily& family) {
        SCOPED_TRACE(family.name);
        const std::int64_t before = square_sum_vector_values();
        EXPECT_EQ(bits(square_sum(family, x, COUNT)), bits(sequential));
        const std::int64_t vector_values = square_sum_vector_values() - before;
        if (std::string_view(family.name) != "scalar")
            EXPECT_GT(vector_values, COUNT / 2);
        else
            EXPECT_EQ(vector_values, 0) << "the scalar family may claim no vector work";
    });
    EXPECT_GE(cpu_kernel_family_count(), processor_runs_vector_kernels() ? 2 : 1);
}
