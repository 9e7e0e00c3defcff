// SPDX-License-Identifier: MIT
// Which kernel family each processor gets. The choice changes only speed,
// so no other test would see a wrong one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fft_kernels.h"
#include "noise_kernels.h"
#include "random_source.h"
#include "real_fft.h"
#include "segment_kernels.h"
#include "square_sum.h"
#include "test_support.h"

namespace {

// The family a processor gets in a build with every x86 family, as this
// build has it: without the AVX-512 family its processors take the AVX2
// one, and without the x86 families every processor the scalar one.
std::string in_this_build(std::string family)
{
#ifndef PINKGEN_AVX512_KERNELS
    if (family == "avx512")
        family = "avx2";
#endif
#ifndef PINKGEN_AVX2_KERNELS
    if (family == "avx2")
        family = "scalar";
#endif
    return family;
}

} // namespace

TEST(KernelFamily, EachProcessorGetsTheFamilyThatMeasuredFaster)
{
    constexpr bool T = true, F = false;
    // amd, family, avx2, avx512 f dq bw vl, the system saves ymm, zmm.
    struct Row {
        const char* processor;
        ProcessorFacts facts;
        const char* family;
    };
    const Row rows[] = {
        {"Zen 3", {T, 0x19, T, F, F, F, F, T, F}, "avx2"},
        {"Zen 4", {T, 0x19, T, T, T, T, T, T, T}, "avx2"},
        {"Zen 5", {T, 0x1A, T, T, T, T, T, T, T}, "avx512"},
        {"a later AMD family", {T, 0x1B, T, T, T, T, T, T, T}, "avx512"},
        {"Zen 5, the system saving no zmm state", {T, 0x1A, T, T, T, T, T, T, F}, "avx2"},
        {"Zen 5 without AVX-512VL", {T, 0x1A, T, T, T, T, F, T, T}, "avx2"},
        {"Intel with AVX-512", {F, 0x06, T, T, T, T, T, T, T}, "avx2"},
        {"Intel without AVX-512", {F, 0x06, T, F, F, F, F, T, F}, "avx2"},
        {"AVX2, the system saving no ymm state", {F, 0x06, T, F, F, F, F, F, F}, "scalar"},
        {"no AVX2", {F, 0x06, F, F, F, F, F, T, F}, "scalar"},
        {"AMD without AVX2", {T, 0x15, F, F, F, F, F, T, F}, "scalar"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(kernel_family_for(row.facts).name, in_this_build(row.family)) << row.processor;
}

// The facts read from this processor say what the compiler's own check
// says, and the family that runs is the one they choose.
TEST(KernelFamily, ThisProcessorsFactsAndChoice)
{
    [[maybe_unused]] const ProcessorFacts facts = read_processor_facts();
#ifdef PINKGEN_AVX2_KERNELS
    EXPECT_EQ(facts.avx2 && facts.system_saves_ymm, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(facts.avx512f && facts.system_saves_zmm, __builtin_cpu_supports("avx512f") != 0);
    EXPECT_EQ(facts.avx512dq && facts.system_saves_zmm, __builtin_cpu_supports("avx512dq") != 0);
    EXPECT_EQ(facts.avx512bw && facts.system_saves_zmm, __builtin_cpu_supports("avx512bw") != 0);
    EXPECT_EQ(facts.avx512vl && facts.system_saves_zmm, __builtin_cpu_supports("avx512vl") != 0);
    EXPECT_EQ(facts.amd, __builtin_cpu_is("amd") != 0);
#endif
#ifndef PINKGEN_SIMD128_KERNELS
    EXPECT_STREQ(cpu_kernel_family().name, kernel_family_for(facts).name);
#endif
    EXPECT_STREQ(cpu_runnable_kernel_family(cpu_kernel_family_count() - 1).name, "scalar");
}

namespace {

using real_fft_steps::FftKernels;
using real_fft_steps::FftTables;
using real_fft_steps::Index;
using real_fft_steps::LiveCells;

// The scalar family with each row's kernel wrapped, so that a call shows:
// the stage pairs counted on the way to the scalar ones, the split passes,
// the square sum's blocks and the conversion each leaving the work to the
// plain loop, the noise's chunks through the shared loop.
int calls;

template <bool INVERSE>
void counted_stage_pair(double* block, Index points, Index span, LiveCells live, const FftTables& tables)
{
    ++calls;
    const FftKernels& scalar = INVERSE ? *SCALAR_KERNELS.fft_inverse : *SCALAR_KERNELS.fft_forward;
    scalar.stage_pair(block, points, span, live, tables);
}

Index counted_split_passes(double*, const double*, Index, Index, double, Index begin, Index)
{
    ++calls;
    return begin;
}

bool counted_square_block(const double*, const SquareGrid&, double, double*)
{
    ++calls;
    return false;
}

std::int32_t counted_convert(const double*, double, std::int16_t*, std::int32_t, SampleTotals&)
{
    ++calls;
    return 0;
}

void counted_chunk(const std::uint16_t* x, const std::uint16_t* y, const std::uint16_t* z, int values,
                   std::int32_t* draws, double* out)
{
    ++calls;
    noise_chunk(x, y, z, values, draws, out);
}

FftKernels counted_rows(const FftKernels& scalar, bool inverse)
{
    FftKernels rows = scalar;
    rows.stage_pair = inverse ? counted_stage_pair<true> : counted_stage_pair<false>;
    rows.split_passes = counted_split_passes;
    return rows;
}

const FftKernels COUNTED_FORWARD = counted_rows(*SCALAR_KERNELS.fft_forward, false);
const FftKernels COUNTED_INVERSE = counted_rows(*SCALAR_KERNELS.fft_inverse, true);
const SegmentKernels COUNTED_SEGMENT = {counted_square_block, counted_convert};
const NoiseKernels COUNTED_NOISE = {counted_chunk};
const KernelFamily COUNTED = {"counted", &COUNTED_FORWARD, &COUNTED_INVERSE, &COUNTED_SEGMENT, &COUNTED_NOISE};

// Enough values for the noise to run its chunks.
constexpr int LOG2 = 14, N = 1 << LOG2;
double data[N + 2], table[N / 4 + 1];
std::int16_t samples[N];

} // namespace

// Each entry point that takes a family runs that family's kernels, and the
// same doubles come out as with the scalar family.
TEST(KernelFamily, EntryPointsRunTheFamilyTheyAreGiven)
{
    struct Case {
        const char* entry_point;
        void (*call)(const KernelFamily& family);
    };
    const Case cases[] = {
        {"real_fft forward", [](const KernelFamily& f) { EXPECT_EQ(real_fft(f, data, LOG2, table, 0), 0); }},
        {"real_fft inverse", [](const KernelFamily& f) { EXPECT_EQ(real_fft(f, data, LOG2, table, 1), 0); }},
        {"real_fft_inverse_band",
         [](const KernelFamily& f) { EXPECT_EQ(real_fft_inverse_band(f, data, LOG2, table, 3, N / 4), 0); }},
        {"real_fft_split", [](const KernelFamily& f) { real_fft_split(f, data, table, N / 2, 0); }},
        {"square_sum", [](const KernelFamily& f) { data[0] = square_sum(f, data, N); }},
        {"convert_to_samples", [](const KernelFamily& f) {
             data[0] = static_cast<double>(convert_to_samples(f, data, 3.5, samples, N).sumsq);
         }},
        {"white_noise_fill", [](const KernelFamily& f) { white_noise_fill(f, data, N); }},
    };
    static double scalar[N + 2];
    real_fft(data, LOG2, table, 0);  // the sine table, which the split reads
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry_point);
        const RandomState seeds = random_state;
        fill_uniform(data, N + 2, 3);
        c.call(SCALAR_KERNELS);
        std::memcpy(scalar, data, sizeof data);
        fill_uniform(data, N + 2, 3);
        random_state = seeds;
        calls = 0;
        c.call(COUNTED);
        EXPECT_GT(calls, 0) << "the family given did not run";
        for (int i = 0; i < N + 2; ++i)
            ASSERT_EQ(bits(data[i]), bits(scalar[i])) << "double " << i;
    }
}
