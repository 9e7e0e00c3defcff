// SPDX-License-Identifier: MIT
#include "real_fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

constexpr int MAX_LOG2 = 19;
constexpr int MAX_SIZE = 1 << MAX_LOG2;
constexpr double TWO_PI = 2.0 * 3.141592653589793;

double data[MAX_SIZE + 2];
double table[MAX_SIZE / 4 + 1];

struct ExactCase {
    const char* name;
    int inverse;
    void (*set)(double* x, int n);          // the input, over zeros
    double (*expected)(int index, int n);   // each output double
};

// Inputs are written over n + 2 zeros; the expected values are compared
// by value, so a zero of either sign matches.
const ExactCase EXACT_CASES[] = {
    {"impulse at sample 0", 0, [](double* x, int) { x[0] = 1.0; },
     [](int i, int n) { return i % 2 == 0 ? 2.0 / n : 0.0; }},
    {"all ones", 0, [](double* x, int n) { for (int j = 0; j < n; ++j) x[j] = 1.0; },
     [](int i, int) { return i == 0 ? 2.0 : 0.0; }},
    {"alternating", 0, [](double* x, int n) { for (int j = 0; j < n; ++j) x[j] = j % 2 ? -1.0 : 1.0; },
     [](int i, int n) { return i == n ? 2.0 : 0.0; }},
    {"real DC", 1, [](double* x, int) { x[0] = 2.0; }, [](int, int) { return 1.0; }},
    {"real Nyquist", 1, [](double* x, int n) { x[n] = 2.0; },
     [](int j, int) { return j % 2 ? -1.0 : 1.0; }},
    {"bin n/4 cosine", 1, [](double* x, int n) { x[n / 2] = 1.0; },
     [](int j, int) { return j % 4 == 0 ? 1.0 : j % 4 == 2 ? -1.0 : 0.0; }},
    {"bin n/4 sine", 1, [](double* x, int n) { x[n / 2 + 1] = 1.0; },
     [](int j, int) { return j % 4 == 1 ? -1.0 : j % 4 == 3 ? 1.0 : 0.0; }},
    {"every bin one", 1, [](double* x, int n) { for (int k = 0; k <= n / 2; ++k) x[2 * k] = 1.0; },
     [](int j, int n) { return j == 0 ? n / 2.0 : 0.0; }},
    {"imaginary DC", 1, [](double* x, int) { x[1] = 2.0; }, [](int j, int) { return j % 2 ? 1.0 : -1.0; }},
    {"imaginary Nyquist", 1, [](double* x, int n) { x[n + 1] = 2.0; }, [](int, int) { return -1.0; }},
};

} // namespace

TEST(RealFft, ExactCasesAtEverySize)
{
    for (int log2 = 2; log2 <= MAX_LOG2; ++log2) {
        const int n = 1 << log2;
        for (const ExactCase& c : EXACT_CASES) {
            SCOPED_TRACE(testing::Message() << c.name << " at n = " << n);
            std::fill(data, data + n + 2, 0.0);
            c.set(data, n);
            ASSERT_EQ(real_fft(data, log2, table, c.inverse), 0);
            const int outputs = c.inverse ? n : n + 2;
            int wrong = 0;
            for (int i = 0; i < outputs && wrong < 5; ++i)
                if (data[i] != c.expected(i, n)) {
                    ADD_FAILURE() << "double " << i << " is " << data[i];
                    ++wrong;
                }
            if (!c.inverse) {
                // The imaginary parts of DC and Nyquist have fixed signs.
                EXPECT_EQ(bits(data[1]), bits(0.0));
                EXPECT_EQ(bits(data[n + 1]), bits(-0.0));
            }
        }
    }
}

// The inverse cases through the band inverse, the band being the bins that
// hold a double other than +0: all n + 2 doubles the full inverse's, bit for
// bit, so the exact zeros too (the cosine at bin n/4 gives 1, 0, -1, 0, ...).
TEST(RealFft, BandInverseGivesTheExactInverseCasesBitForBit)
{
    static double band[MAX_SIZE + 2];
    for (int log2 = 2; log2 <= MAX_LOG2; ++log2) {
        const int n = 1 << log2;
        for (const ExactCase& c : EXACT_CASES) {
            if (!c.inverse)
                continue;
            std::fill(data, data + n + 2, 0.0);
            c.set(data, n);
            int first = n / 2, last = 0;
            for (int k = 0; k <= n / 2; ++k)
                if (bits(data[2 * k]) != bits(0.0) || bits(data[2 * k + 1]) != bits(0.0)) {
                    first = std::min(first, k);
                    last = std::max(last, k);
                }
            SCOPED_TRACE(testing::Message() << c.name << " (bins " << first << " .. " << last << ") at n = " << n);
            std::copy(data, data + n + 2, band);
            ASSERT_EQ(real_fft(data, log2, table, 1), 0);
            ASSERT_EQ(real_fft_inverse_band(band, log2, table, first, last), 0);
            for (int i = 0; i < n + 2; ++i)
                ASSERT_EQ(bits(band[i]), bits(data[i])) << "double " << i << " is " << band[i];
        }
    }
}

// cos(2 pi j/n) gives bin 1 = (1, 0), sin(2 pi j/n) gives (0, -1).
// The tolerance: each of the log2(n) - 1 stages and the split rounds every
// value at most twice, by at most 2^-53 of the transform's scale each time,
// so the error stays below about 2 * 19 * 2^-53 = 4.2e-15 at 2^19; the
// inputs' own rounding adds 2^-53. Measured: 2.4e-16 at worst over all sizes.
// 1e-15, some 4.5 units in the last place of 1.0 (2^-52 each), sits between
// the two.
TEST(RealFft, UnitCosineAndSineWithin1e15)
{
    for (int log2 = 2; log2 <= MAX_LOG2; ++log2) {
        const int n = 1 << log2;
        for (const bool sine : {false, true}) {
            SCOPED_TRACE(testing::Message() << (sine ? "sine" : "cosine") << " at n = " << n);
            for (int j = 0; j < n; ++j) {
                const double angle = TWO_PI * j / n;
                data[j] = sine ? std::sin(angle) : std::cos(angle);
            }
            real_fft(data, log2, table, 0);
            double worst = 0.0;
            for (int i = 0; i < n + 2; ++i) {
                const double expected = i == 2 && !sine ? 1.0 : i == 3 && sine ? -1.0 : 0.0;
                worst = std::max(worst, std::abs(data[i] - expected));
            }
            EXPECT_LE(worst, 1e-15);
        }
    }
}

// A slow DFT with the transform's conventions: scaled by 2/n, e^(-i...) forward.
// Both sides round: the DFT's n-term sums of products of values in [-1, 1]
// carry up to about n * 2^-53 (7e-15 at n = 64, before the scale 2/n brings
// it down), the transform far less; 1e-14 bounds their difference.
TEST(RealFft, MatchesADirectDftAtSmallSizes)
{
    for (const int log2 : {2, 3, 4, 6}) {
        const int n = 1 << log2;
        SCOPED_TRACE(n);
        std::vector<double> x(static_cast<std::size_t>(n));
        fill_uniform(x.data(), n, 7u + static_cast<std::uint64_t>(n));
        std::copy(x.begin(), x.end(), data);
        real_fft(data, log2, table, 0);
        for (int k = 0; k <= n / 2; ++k) {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < n; ++j) {
                const double angle = TWO_PI * static_cast<double>((static_cast<long>(j) * k) % n) / n;
                re += x[static_cast<std::size_t>(j)] * std::cos(angle);
                im -= x[static_cast<std::size_t>(j)] * std::sin(angle);
            }
            EXPECT_NEAR(data[2 * k], 2.0 / n * re, 1e-14) << "bin " << k;
            EXPECT_NEAR(data[2 * k + 1], 2.0 / n * im, 1e-14) << "bin " << k;
        }
    }
}

// Two transforms of 19 roundings per value each, on values in [-1, 1]:
// below 2 * 2 * 19 * 2^-53 = 8.4e-15 by the same count as above, 1.6e-15
// measured; hence 1e-14.
TEST(RealFft, RoundTripAtFullSizeWithin1e14)
{
    static double original[MAX_SIZE];
    fill_uniform(original, MAX_SIZE, 19);
    std::copy(original, original + MAX_SIZE, data);
    real_fft(data, MAX_LOG2, table, 0);
    real_fft(data, MAX_LOG2, table, 1);
    double worst = 0.0;
    for (int j = 0; j < MAX_SIZE; ++j)
        worst = std::max(worst, std::abs(data[j] - original[j]));
    EXPECT_LE(worst, 1e-14);
}

TEST(RealFft, ForwardIgnoresTheLastTwoDoubles)
{
    static double reference[MAX_SIZE + 2];
    for (const int log2 : {2, 5, MAX_LOG2}) {
        const int n = 1 << log2;
        SCOPED_TRACE(n);
        fill_uniform(reference, n, 3);
        std::copy(reference, reference + n, data);
        reference[n] = reference[n + 1] = 0.0;
        data[n] = 1e300;
        data[n + 1] = -std::nan("");
        real_fft(reference, log2, table, 0);
        real_fft(data, log2, table, 0);
        for (int i = 0; i < n + 2; ++i)
            ASSERT_EQ(bits(data[i]), bits(reference[i])) << "double " << i;
    }
}

// The test's own table array: the first call builds for it whatever the
// transform built before, so the test sets up the state it asserts about.
TEST(RealFft, TableIsBuiltOncePerSizeAndArray)
{
    static double own_table[MAX_SIZE / 4 + 1];
    std::fill(own_table, own_table + MAX_SIZE / 4 + 1, 7.0);
    real_fft(data, MAX_LOG2, own_table, 0);
    EXPECT_EQ(bits(own_table[0]), bits(0.0));
    EXPECT_EQ(bits(own_table[MAX_SIZE / 4]), bits(1.0));
    for (const int i : {1, 4096, 65536, 100000})
        EXPECT_EQ(bits(own_table[i]), bits(std::sin(static_cast<double>(i) * (TWO_PI / MAX_SIZE)))) << i;

    // The same size and array again reads the table and writes nothing to it.
    own_table[12345] = 7.0;
    real_fft(data, MAX_LOG2, own_table, 1);
    EXPECT_EQ(own_table[12345], 7.0);

    // Another size rewrites entries 0 .. n/4 and nothing behind them.
    std::fill(own_table, own_table + MAX_SIZE / 4 + 1, 7.0);
    real_fft(data, 5, own_table, 0);
    for (int i = 0; i <= 8; ++i)
        EXPECT_EQ(bits(own_table[i]), bits(std::sin(static_cast<double>(i) * (TWO_PI / 32)))) << i;
    EXPECT_EQ(own_table[9], 7.0);
}

// Two callers with tables of their own, in turn at one size: each table is
// built when it comes, and each transform is right.
TEST(RealFft, TwoTablesOfTheSameSizeInTurn)
{
    constexpr int LOG2 = 12, N = 1 << LOG2;
    static double first[N / 4 + 1], second[N / 4 + 1];
    static double input[N + 2], reference[N + 2];
    fill_uniform(input, N, 21);
    std::copy(input, input + N + 2, reference);
    real_fft(reference, LOG2, first, 0);
    for (double* t : {second, first, second}) {
        SCOPED_TRACE(t == first ? "first table" : "second table");
        if (t == second)
            std::fill(second, second + N / 4 + 1, 7.0);
        std::copy(input, input + N + 2, data);
        real_fft(data, LOG2, t, 0);
        EXPECT_EQ(std::memcmp(data, reference, sizeof reference), 0);
    }
}

// A table of its own: the shared one must stay as the transform filled it
// for the tests that come after.
TEST(RealFft, RefusesSizesOutsideItsRangeWithoutTouchingAnything)
{
    static double own_table[4];
    data[0] = 3.0;
    own_table[0] = 5.0;
    for (const int log2 : {-1, 0, 1, 31, 64}) {
        SCOPED_TRACE(log2);
        EXPECT_EQ(real_fft(data, log2, own_table, 0), -1);
        EXPECT_EQ(real_fft(data, log2, own_table, 1), -1);
        EXPECT_EQ(data[0], 3.0);
        EXPECT_EQ(own_table[0], 5.0);
    }
}

TEST(BitReverse, ReversesOnlyTheLowBits)
{
    struct Case {
        std::int32_t index, bits, expected;
    };
    for (const Case c : {Case{1, 3, 4}, Case{6, 3, 3}, Case{22, 5, 13}, Case{9, 3, 4}, Case{5, 0, 0},
                         Case{5, -2, 0}, Case{1, 18, 1 << 17}}) {
        SCOPED_TRACE(testing::Message() << c.index << " over " << c.bits << " bits");
        EXPECT_EQ(bit_reverse(c.index, c.bits), c.expected);
    }
}
