// SPDX-License-Identifier: MIT
// The fast transform against the literal one, bit for bit: all n + 2 doubles
// after a forward transform, the first n after an inverse, at every size,
// with every kernel family the processor runs.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "test_support.h"

#include "kernel_testing.h"
#include "literal_fft.h"
#include "real_fft.h"

namespace {

constexpr int MAX_LOG2 = 19;
constexpr int MAX_SIZE = 1 << MAX_LOG2;

double input[MAX_SIZE + 2];
double fast[MAX_SIZE + 2];
double slow[MAX_SIZE + 2];
double fast_table[MAX_SIZE / 4 + 1];
double slow_table[MAX_SIZE / 4 + 1];

// Past 2^19 samples the stages read the table directly instead of the
// per-stage twiddles: the arrays for 2^20.
constexpr int BIG_LOG2 = MAX_LOG2 + 1;
constexpr int BIG_SIZE = 1 << BIG_LOG2;
double big_input[BIG_SIZE + 2];
double big_fast[BIG_SIZE + 2];
double big_slow[BIG_SIZE + 2];
double big_fast_table[BIG_SIZE / 4 + 1];
double big_slow_table[BIG_SIZE / 4 + 1];

// A way to fill the input, by name.
struct Data {
    const char* name;
    void (*fill)(double* x, int count, std::uint64_t seed);
};

// Signed zeros, exponents from 2^-1000 to 2^1000 (no overflow to infinity at
// these sizes), and exact small integers, mixed.
void fill_awkward(double* x, int count, std::uint64_t seed)
{
    for (int i = 0; i < count; ++i) {
        const std::uint64_t r = next_random(seed);
        switch (r % 4) {
        case 0: x[i] = (r & 16) ? -0.0 : 0.0; break;
        case 1: x[i] = std::ldexp(static_cast<double>(r >> 20) * 0x1p-33 - 0.5, static_cast<int>(r % 2001) - 1000); break;
        case 2: x[i] = static_cast<double>(static_cast<int>(r % 7) - 3); break;
        default: x[i] = static_cast<double>(r >> 12) * 0x1p-40 - 1.0; break;
        }
    }
}

// Zeros of random sign and nothing else: every double of the result is a
// zero whose sign depends on every operation, a product by a twiddle of 0
// or 1 included. Leaving out such a product shows here and nowhere else.
void fill_signed_zeros(double* x, int count, std::uint64_t seed)
{
    for (int i = 0; i < count; ++i)
        x[i] = (next_random(seed) & 1) != 0 ? -0.0 : 0.0;
}

void fill_impulse(double* x, int count, std::uint64_t)
{
    std::fill(x, x + count, 0.0);
    x[0] = 1.0;
}

void fill_ones(double* x, int count, std::uint64_t)
{
    std::fill(x, x + count, 1.0);
}

// Both transforms of `input`, then the first `compare` doubles compared as bits.
void expect_same_bits(const KernelFamily& family, int log2, int inverse, int compare)
{
    const int n = 1 << log2;
    std::memcpy(fast, input, sizeof(double) * static_cast<std::size_t>(n + 2));
    std::memcpy(slow, input, sizeof(double) * static_cast<std::size_t>(n + 2));
    real_fft(family, fast, log2, fast_table, inverse);
    literal::real_fft(slow, log2, slow_table, inverse);
    for (int i = 0; i < compare; ++i)
        if (bits(fast[i]) != bits(slow[i])) {
            FAIL() << "double " << i << ": " << fast[i] << " instead of " << slow[i];
        }
}

void sweep(const KernelFamily& family)
{
    for (const Data d : {Data{"uniform", fill_uniform}, Data{"awkward", fill_awkward},
                         Data{"signed zeros", fill_signed_zeros}, Data{"impulse", fill_impulse},
                         Data{"ones", fill_ones}}) {
        for (int log2 = 2; log2 <= MAX_LOG2; ++log2) {
            const int n = 1 << log2;
            SCOPED_TRACE(testing::Message() << d.name << " data at n = " << n);
            d.fill(input, n + 2, static_cast<std::uint64_t>(log2));
            {
                SCOPED_TRACE("forward");
                expect_same_bits(family, log2, 0, n + 2);
            }
            {
                SCOPED_TRACE("inverse");
                expect_same_bits(family, log2, 1, n);
            }
        }
    }
}

} // namespace

TEST(RealFftOracle, DefaultKernelsMatchTheLiteralTransform)
{
    sweep(cpu_kernel_family());
}

TEST(RealFftOracle, EveryKernelFamilyMatchesTheLiteralTransform)
{
    // A family that the processor runs but the table leaves out would be
    // tested nowhere.
    std::string names;
    for_each_kernel_family([&names](const KernelFamily& family) {
        if (!names.empty())
            names += ' ';
        names += family.name;
    });
    ASSERT_EQ(names, expected_kernel_families());

    for_each_kernel_family([](const KernelFamily& family) {
        SCOPED_TRACE(family.name);
        sweep(family);
    });
}

namespace {

double band_input[MAX_SIZE + 2];
double full[MAX_SIZE + 2];

// Doubles that a band's inverse must not read: NaNs, infinities, -0,
// subnormals, huge and ordinary values.
void fill_garbage(double* x, int count, std::uint64_t seed)
{
    const double kinds[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), -0.0, 4.9e-324, -1e300, 1e300};
    for (int i = 0; i < count; ++i) {
        const double u = next_uniform(seed);
        const int kind = static_cast<int>((u + 1.0) * 8.0);
        x[i] = kind < 7 ? kinds[kind] : 1e6 * (u - 0.5);
    }
}

// A band's inverse, with garbage in every bin outside the band, against the
// full inverse of the band with +0 elsewhere (all n + 2
// doubles, the two left over included) and against the literal transform
// (the n samples), at every size and one past the per-stage twiddles, where
// the band's inverse is the full one over the band with +0 elsewhere, for
// ranges at the edges and inside, the band's doubles random or zeros of
// random sign.
void band_sweep(const KernelFamily& family)
{
    for (int log2 = 2; log2 <= BIG_LOG2; ++log2) {
        const int n = 1 << log2, half = n / 2;
        // The arrays of this size: the band alone, the band's inverse, the
        // full inverse and their table (the literal one's below).
        const bool big = log2 > MAX_LOG2;
        double* const in = big ? big_input : band_input;
        double* const banded = big ? big_fast : fast;
        double* const whole = big ? big_slow : full;
        double* const table = big ? big_fast_table : fast_table;
        const bool literal_too = log2 <= 16;  // slow at the larger sizes
        // Past the per-stage twiddles, where a transform takes some 60 ms,
        // only the rows marked, with random doubles: a bin with garbage on
        // both sides, and the top with the Nyquist bin.
        struct Range {
            const char* name;
            int first, last;
            bool past_the_stage_twiddles = false;
        };
        const Range ranges[] = {{"the first bin", 0, 0},
                                {"the Nyquist bin", half, half},
                                {"one bin", half / 3, half / 3, true},
                                {"the quarter bin", half / 2, half / 2},
                                {"a third octave", half / 7, half / 7 + half / 30},
                                {"the top", half - half / 5, half, true},
                                {"from the first bin", 0, half / 9},
                                {"the whole spectrum", 0, half}};
        for (const Range r : ranges)
            for (const Data d : {Data{"uniform", fill_uniform}, Data{"signed zeros", fill_signed_zeros}}) {
                if (big && (!r.past_the_stage_twiddles || d.fill != fill_uniform))
                    continue;
                SCOPED_TRACE(testing::Message() << r.name << " (bins " << r.first << " .. " << r.last << "), "
                                                << d.name << ", at n = " << n << ", " << family.name);
                // +0 outside the band for the full and the literal inverse;
                // the band's inverse, which does not read those bins, finds
                // garbage there.
                const std::size_t length = sizeof(double) * static_cast<std::size_t>(n + 2);
                std::fill(in, in + n + 2, 0.0);
                d.fill(in + 2 * r.first, 2 * (r.last - r.first + 1), static_cast<std::uint64_t>(log2 * 100 + r.first));
                std::memcpy(whole, in, length);
                if (literal_too)
                    std::memcpy(slow, in, length);
                fill_garbage(banded, 2 * r.first, static_cast<std::uint64_t>(log2));
                std::memcpy(banded + 2 * r.first, in + 2 * r.first,
                            sizeof(double) * static_cast<std::size_t>(2 * (r.last - r.first + 1)));
                fill_garbage(banded + 2 * r.last + 2, n - 2 * r.last, static_cast<std::uint64_t>(log2 + 1));
                real_fft(family, whole, log2, table, 1);
                ASSERT_EQ(real_fft_inverse_band(family, banded, log2, table, r.first, r.last), 0);
                for (int i = 0; i < n + 2; ++i)
                    ASSERT_EQ(bits(banded[i]), bits(whole[i])) << "double " << i << " of the full inverse";
                if (!literal_too)
                    continue;
                literal::real_fft(slow, log2, slow_table, 1);
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(bits(banded[i]), bits(slow[i])) << "double " << i << " of the literal inverse";
            }
    }
}

} // namespace

TEST(RealFftOracle, BandInverseMatchesTheFullAndTheLiteralTransform)
{
    for_each_kernel_family(band_sweep);
    // Not a range within the spectrum: refused, nothing touched.
    for (const auto& bad : {std::pair{-1, 3}, std::pair{5, 4}, std::pair{0, 513}}) {
        fast[0] = 7.0;
        EXPECT_EQ(real_fft_inverse_band(fast, 10, fast_table, bad.first, bad.second), -1);
        EXPECT_EQ(fast[0], 7.0);
    }
}

TEST(RealFftOracle, SplitStepMatches)
{
    for (const int inverse : {0, 1}) {
        SCOPED_TRACE(inverse ? "inverse" : "forward");
        const int log2 = 10, n = 1 << log2;
        // The split reads the tables' sines for this size: a transform fills them.
        real_fft(fast, log2, fast_table, 0);
        literal::real_fft(slow, log2, slow_table, 0);
        fill_awkward(input, n + 2, 99);
        std::memcpy(fast, input, sizeof(double) * (n + 2));
        std::memcpy(slow, input, sizeof(double) * (n + 2));
        real_fft_split(fast, fast_table, n / 2, inverse);
        literal::real_fft_split(slow, slow_table, n / 2, inverse);
        EXPECT_EQ(std::memcmp(fast, slow, sizeof(double) * (n + 2)), 0);
    }
}

// Past 2^19 samples the stages read the table directly instead of the
// per-stage twiddles: the same bits there too.
TEST(RealFftOracle, LargerSizesReadTheTableDirectly)
{
    constexpr int LOG2 = BIG_LOG2, N = BIG_SIZE;
    fill_uniform(big_input, N + 2, 20);
    for (const int inverse : {0, 1}) {
        SCOPED_TRACE(inverse ? "inverse" : "forward");
        std::memcpy(big_fast, big_input, sizeof big_input);
        std::memcpy(big_slow, big_input, sizeof big_input);
        real_fft(big_fast, LOG2, big_fast_table, inverse);
        literal::real_fft(big_slow, LOG2, big_slow_table, inverse);
        EXPECT_EQ(std::memcmp(big_fast, big_slow, sizeof(double) * (inverse ? N : N + 2)), 0);
    }
}
