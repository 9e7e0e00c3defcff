// SPDX-License-Identifier: MIT
// Which kernel family each processor gets. The choice changes only speed,
// so no other test would see a wrong one.
#include <gtest/gtest.h>

#include <string>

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
