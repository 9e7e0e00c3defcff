// SPDX-License-Identifier: MIT
// The table of kernel families, the choice among them as a function of the
// processor's facts, and the reading of those facts. Adding a family is
// its files and a row of FAMILIES, with the facts that say it runs and
// that it is the faster choice.
#include "cpu_features.h"

#include "kernel_form.h"
#include "kernel_testing.h"
#include "noise_kernels.h"
#include "segment_kernels.h"

#ifdef PINKGEN_AVX2_KERNELS
#include <cpuid.h>
#endif

namespace real_fft_steps {
extern const FftKernels SCALAR_FFT_FORWARD, SCALAR_FFT_INVERSE;
#ifdef PINKGEN_AVX2_KERNELS
extern const FftKernels AVX2_FFT_FORWARD, AVX2_FFT_INVERSE;
#endif
#ifdef PINKGEN_AVX512_KERNELS
extern const FftKernels AVX512_FFT_FORWARD, AVX512_FFT_INVERSE;
#endif
} // namespace real_fft_steps

#ifdef PINKGEN_AVX2_KERNELS
extern const SegmentKernels AVX2_SEGMENT;
extern const NoiseKernels AVX2_NOISE;
#endif
#ifdef PINKGEN_AVX512_KERNELS
extern const SegmentKernels AVX512_SEGMENT;
extern const NoiseKernels AVX512_NOISE;
#endif

namespace {
// The scalar family's segment passes and noise are the plain loops.
constexpr SegmentKernels SCALAR_SEGMENT = {nullptr, nullptr};
constexpr NoiseKernels PLAIN_NOISE = {nullptr};
} // namespace

extern const KernelFamily SCALAR_KERNELS = {"scalar", &real_fft_steps::SCALAR_FFT_FORWARD,
                                            &real_fft_steps::SCALAR_FFT_INVERSE, &SCALAR_SEGMENT, &PLAIN_NOISE};

namespace {

using namespace real_fft_steps;

#ifdef PINKGEN_AVX2_KERNELS
bool avx2_runs(const ProcessorFacts& facts)
{
    return facts.avx2 && facts.system_saves_ymm;
}

#endif

#ifdef PINKGEN_AVX512_KERNELS
bool avx512_runs(const ProcessorFacts& facts)
{
    return facts.avx512f && facts.avx512dq && facts.avx512bw && facts.avx512vl && facts.system_saves_zmm;
}

// The AVX-512 family is chosen where it measured faster than the AVX2
// family: on AMD's processors of family 1Ah (Zen 5) and later, whose
// floating-point units are 512 bits wide. Elsewhere (Zen 4 splits each
// 512-bit operation in two halves; Intel's processors differ in their
// 512-bit units and clocks) the AVX2 family stays the choice.
bool avx512_measured_faster(const ProcessorFacts& facts)
{
    return facts.amd && facts.family >= 0x1Au;
}
#endif

#ifdef PINKGEN_AVX512_KERNELS
constexpr KernelFamily AVX512 = {"avx512", &AVX512_FFT_FORWARD, &AVX512_FFT_INVERSE, &AVX512_SEGMENT, &AVX512_NOISE};
#endif
#ifdef PINKGEN_AVX2_KERNELS
constexpr KernelFamily AVX2 = {"avx2", &AVX2_FFT_FORWARD, &AVX2_FFT_INVERSE, &AVX2_SEGMENT, &AVX2_NOISE};
#endif

// The families the build has, best first, the scalar one last: `runs`
// says that a processor runs a family (null: every processor), and
// `chosen` that it is the one to run where it runs (null: yes).
struct Candidate {
    const KernelFamily* family;
    bool (*runs)(const ProcessorFacts&);
    bool (*chosen)(const ProcessorFacts&);
};
constexpr Candidate FAMILIES[] = {
#ifdef PINKGEN_AVX512_KERNELS
    {&AVX512, avx512_runs, avx512_measured_faster},
#endif
#ifdef PINKGEN_AVX2_KERNELS
    {&AVX2, avx2_runs, nullptr},
#endif
    {&SCALAR_KERNELS, nullptr, nullptr},
};
constexpr int FAMILY_COUNT = static_cast<int>(sizeof(FAMILIES) / sizeof(FAMILIES[0]));

bool runs(const Candidate& candidate, const ProcessorFacts& facts)
{
    return candidate.runs == nullptr || candidate.runs(facts);
}

// The families this program runs on this processor, best first.
struct Runnable {
    const KernelFamily* of[FAMILY_COUNT + 1];
    int count;
};

Runnable runnable_families()
{
    Runnable runnable {};
    if (KERNEL_FORM.only) {
        runnable.of[runnable.count++] = KERNEL_FORM.only;
        if (KERNEL_FORM.only != &SCALAR_KERNELS)
            runnable.of[runnable.count++] = &SCALAR_KERNELS;
        return runnable;
    }
    const ProcessorFacts facts = read_processor_facts();
    for (const Candidate& candidate : FAMILIES)
        if (runs(candidate, facts))
            runnable.of[runnable.count++] = candidate.family;
    return runnable;
}

const Runnable& runnable()
{
    static const Runnable families = runnable_families();
    return families;
}

} // namespace

const KernelFamily& kernel_family_for(const ProcessorFacts& facts)
{
    for (const Candidate& candidate : FAMILIES)
        if (runs(candidate, facts) && (candidate.chosen == nullptr || candidate.chosen(facts)))
            return *candidate.family;
    return SCALAR_KERNELS;
}

ProcessorFacts read_processor_facts()
{
    ProcessorFacts facts {};
#ifdef PINKGEN_AVX2_KERNELS
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx))
        return facts;
    const unsigned max_leaf = eax;
    facts.amd = ebx == 0x68747541u && edx == 0x69746e65u && ecx == 0x444d4163u;  // "AuthenticAMD"
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const unsigned base_family = eax >> 8 & 0xFu;
    facts.family = base_family == 0xFu ? base_family + (eax >> 20 & 0xFFu) : base_family;
    // The system saves the wide registers where it has turned XSAVE on
    // (OSXSAVE) and XCR0 holds their state: SSE and AVX for ymm, and the
    // opmask and both halves of the upper zmm state for zmm.
    if (ecx >> 27 & 1) {
        unsigned xcr0_low = 0, xcr0_high = 0;
        __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
        facts.system_saves_ymm = (xcr0_low & 0x6u) == 0x6u;
        facts.system_saves_zmm = (xcr0_low & 0xE6u) == 0xE6u;
    }
    if (max_leaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        facts.avx2 = ebx >> 5 & 1;
        facts.avx512f = ebx >> 16 & 1;
        facts.avx512dq = ebx >> 17 & 1;
        facts.avx512bw = ebx >> 30 & 1;
        facts.avx512vl = ebx >> 31 & 1;
    }
#endif
    return facts;
}

const KernelFamily& cpu_kernel_family()
{
    static const KernelFamily& chosen = KERNEL_FORM.only ? *KERNEL_FORM.only : kernel_family_for(read_processor_facts());
    return chosen;
}

int cpu_kernel_family_count()
{
    return runnable().count;
}

const KernelFamily& cpu_runnable_kernel_family(int index)
{
    return *runnable().of[index];
}
