// SPDX-License-Identifier: MIT
// The conversion to 16-bit samples and its totals, on both kernel forms.
#include "sample_conversion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "kernel_testing.h"
#include "test_support.h"

namespace {

// Many vector blocks, and little memory for the WebAssembly build.
constexpr std::int32_t COUNT = 1 << 16;

double x[COUNT];
std::int16_t samples[COUNT];

} // namespace

TEST(ToSample, TruncatesTowardZeroAndWraps)
{
    struct Case {
        double t;
        std::int16_t stored;
    };
    for (const Case c : {Case{0.7, 0}, Case{-0.7, 0}, Case{1.9, 1}, Case{-1.9, -1}, Case{32767.9, 32767},
                         Case{-32768.9, -32768}, Case{32768.7, -32768}, Case{-32769.5, 32767},
                         Case{65537.2, 1}, Case{-1e6, -16960}}) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(to_sample(c.t), c.stored);
    }
}

// The totals describe the stored samples: a wrapped sample counts as what
// was stored, a truncated one as its whole part. Every case runs the vector
// kernel, where the processor has one, and its scalar twin. The odd counts
// are no multiple of any family's width (16 or 32 values a turn): the
// values past the last whole turn are the plain loop's, below one turn all
// of them are, and no sample past the count is written.
TEST(ConvertToSamples, StoredSamplesAndTheirTotals)
{
    struct Stored {
        int index;
        std::int16_t sample;
    };
    struct Case {
        const char* name;
        void (*fill)(double* values);   // over zeros
        double gain;
        std::vector<Stored> stored;
        std::int32_t min, max;
        std::int64_t sum, sumsq;
        std::int32_t count = COUNT;
    };
    // What the samples past the count hold before, and must hold after.
    static constexpr std::int16_t UNTOUCHED = 0x5A5A;
    const std::int64_t n = COUNT;
    // +32767 at the even indices, -32768 at the odd ones, each with a
    // fraction that the truncation drops.
    const auto alternate = [](double* v) {
        for (int i = 0; i < COUNT; ++i)
            v[i] = i % 2 ? -32768.9 : 32767.9;
    };
    constexpr std::int64_t HIGH = 32767, LOW = -32768;
    const Case cases[] = {
        {"wrapped and truncated", [](double* v) { v[0] = 32768.7; v[1] = -0.7; v[2] = 2.5; }, 1.0,
         {{0, -32768}, {1, 0}, {2, 2}}, -32768, 2, -32766, 1073741824 + 4},
        {"gain before truncation", [](double* v) { v[0] = 1.5; }, 3.0, {{0, 4}}, 0, 4, 4, 16},
        // Min and max start outside the 16-bit range, so a constant is both.
        {"all -100", [](double* v) { std::fill(v, v + COUNT, -100.0); }, 1.0, {{COUNT - 1, -100}}, -100, -100,
         -100 * n, 10000 * n},
        {"all 32767", [](double* v) { std::fill(v, v + COUNT, 32767.0); }, 1.0, {{0, 32767}}, 32767, 32767,
         32767 * n, 32767 * 32767 * n},
        {"all -32768", [](double* v) { std::fill(v, v + COUNT, -32768.0); }, 1.0, {{COUNT - 1, -32768}}, -32768,
         -32768, -32768 * n, 32768 * 32768 * n},
        {"alternating extremes", alternate, 1.0, {{0, 32767}, {1, -32768}, {COUNT - 1, -32768}}, -32768, 32767,
         (HIGH + LOW) * n / 2, (HIGH * HIGH + LOW * LOW) * n / 2},
        // Beyond 32 bits the whole call takes the 64-bit truncation: its low 16 bits.
        {"beyond 32 bits", [](double* v) { v[0] = 1e10; v[COUNT - 1] = -3e9; v[7] = -32768.5; }, 1.0,
         {{0, -7168}, {COUNT - 1, -24064}, {7, -32768}}, -32768, 0, -7168 - 24064 - 32768,
         7168 * 7168 + 24064 * 24064 + 32768 * 32768},
        {"alternating extremes, odd count", alternate, 1.0, {{0, 32767}, {COUNT - 2, 32767}}, -32768, 32767,
         HIGH * (n / 2) + LOW * (n / 2 - 1), HIGH * HIGH * (n / 2) + LOW * LOW * (n / 2 - 1), COUNT - 1},
        {"alternating extremes, two turns and one", alternate, 1.0, {{32, 32767}, {31, -32768}}, -32768, 32767,
         HIGH * 17 + LOW * 16, HIGH * HIGH * 17 + LOW * LOW * 16, 33},
        // The extremes past the last whole turn of either width.
        {"extremes in the last values", [](double* v) { v[31] = 32767.5; v[32] = -32768.5; v[16] = 32768.2; },
         1.0, {{31, 32767}, {32, -32768}, {16, -32768}}, -32768, 32767, HIGH + 2 * LOW,
         HIGH * HIGH + 2 * LOW * LOW, 33},
        {"one value", [](double* v) { v[0] = -32768.5; }, 1.0, {{0, -32768}}, -32768, -32768, LOW, LOW * LOW, 1},
        {"fewer values than one turn", [](double* v) { std::fill(v, v + 15, 32767.0); }, 1.0, {{14, 32767}}, 32767,
         32767, HIGH * 15, HIGH * HIGH * 15, 15},
        // Over no value at all min and max keep their start values.
        {"no values", [](double* v) { v[0] = 9.0; }, 1.0, {}, 65536, -65536, 0, 0, 0},
    };
    for_each_kernel_family([&cases](const KernelFamily& family) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", " << c.count << " values, " << family.name);
            std::fill(x, x + COUNT, 0.0);
            c.fill(x);
            std::fill(samples, samples + COUNT, UNTOUCHED);
            const SampleTotals totals = convert_to_samples(family, x, c.gain, samples, c.count);
            for (const Stored& st : c.stored)
                EXPECT_EQ(samples[st.index], st.sample) << "sample " << st.index;
            if (c.count < COUNT) {
                EXPECT_EQ(std::count(samples + c.count, samples + COUNT, UNTOUCHED), COUNT - c.count)
                    << "samples written past the count";
            }
            EXPECT_EQ(totals.min, c.min);
            EXPECT_EQ(totals.max, c.max);
            EXPECT_EQ(totals.sum, c.sum);
            EXPECT_EQ(totals.sumsq, c.sumsq);
        }
    });
}

// On noise every family stores the scalar family's samples with the same
// totals, and each vector family does the work.
TEST(ConvertToSamples, VectorFormsRunAndAgreeWithTheScalarOnNoise)
{
    fill_uniform(x, COUNT, 11);
    static std::int16_t scalar_samples[COUNT];
    const SampleTotals scalar = convert_to_samples(SCALAR_KERNELS, x, 6000.5, scalar_samples, COUNT);
    for_each_kernel_family([&scalar](const KernelFamily& family) {
        SCOPED_TRACE(family.name);
        std::fill(samples, samples + COUNT, std::int16_t{0});
        const std::int64_t before = conversion_vector_values();
        const SampleTotals totals = convert_to_samples(family, x, 6000.5, samples, COUNT);
        EXPECT_EQ(std::memcmp(samples, scalar_samples, sizeof samples), 0);
        EXPECT_EQ(totals.sum, scalar.sum);
        EXPECT_EQ(totals.sumsq, scalar.sumsq);
        EXPECT_EQ(totals.min, scalar.min);
        EXPECT_EQ(totals.max, scalar.max);
        EXPECT_EQ(conversion_vector_values() - before, std::string_view(family.name) != "scalar" ? COUNT : 0);
    });
    EXPECT_GE(cpu_kernel_family_count(), processor_runs_vector_kernels() ? 2 : 1);
}
