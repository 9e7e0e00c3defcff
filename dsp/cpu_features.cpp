// SPDX-License-Identifier: MIT
#include "cpu_features.h"

#include "kernel_testing.h"

namespace {

bool processor_has_avx2()
{
#ifdef PINKGEN_AVX2_KERNELS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool scalar_forced;

} // namespace

bool cpu_use_avx2_kernels()
{
    // The processor is asked once, on the first call; the forced flag is read again on every call,
    // so tests can switch forms mid-process.
    static const bool available = processor_has_avx2();
    return available && !scalar_forced;
}

void cpu_force_scalar_kernels(bool scalar)
{
    scalar_forced = scalar;
}
