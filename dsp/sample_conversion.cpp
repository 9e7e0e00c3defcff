// SPDX-License-Identifier: MIT
#include "sample_conversion.h"

#include "kernel_testing.h"
#include "segment_kernels.h"

namespace {

// Values converted by a family's kernel, for the tests.
std::int64_t vector_values;

inline void count_sample(SampleTotals& totals, std::int32_t s)
{
    totals.sum += s;
    totals.sumsq += std::int64_t{s} * s;
    totals.min = s < totals.min ? s : totals.min;
    totals.max = s > totals.max ? s : totals.max;
}

void convert_range(const double* x, double gain, std::int16_t* samples, std::int32_t begin, std::int32_t end,
                   SampleTotals& totals)
{
    for (std::int32_t j = begin; j < end; ++j) {
        // The totals count the wrapped value, not the product: 40000.7 truncates to 40000 and is
        // stored and summed as -25536.
        const std::int16_t s = to_sample(gain * x[j]);
        samples[j] = s;
        count_sample(totals, s);
    }
}

} // namespace

SampleTotals convert_to_samples(const double* x, double gain, std::int16_t* samples, std::int32_t count)
{
    return convert_to_samples(cpu_kernel_family(), x, gain, samples, count);
}

SampleTotals convert_to_samples(const KernelFamily& family, const double* x, double gain, std::int16_t* samples,
                                std::int32_t count)
{
    const SegmentKernels& kernels = *family.segment;
    SampleTotals totals;
    std::int32_t done = 0;
    if (kernels.convert) {
        done = kernels.convert(x, gain, samples, count, totals);
        vector_values += done;
    }
    // Carries on from the kernel's last value into the same totals: if it did 32 of 40, this does
    // 32 .. 39. Without a kernel, or after one that returned 0 and left the totals untouched, it
    // does them all, so no value counts twice.
    convert_range(x, gain, samples, done, count, totals);
    return totals;
}

// A running sum over calls, never reset; values that the plain loop converts are not in it.
std::int64_t conversion_vector_values()
{
    return vector_values;
}
