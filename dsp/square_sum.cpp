// SPDX-License-Identifier: MIT
// The exact sum of squares, blocked where the family has a block kernel
// (segment_kernels.h).
// A block runs at once only where it gives the sequential sum's double
// (docs/design.md, "The exact sum of squares").
#include "square_sum.h"

#include "double_bits.h"
#include "kernel_testing.h"
#include "segment_kernels.h"

namespace {

// Values summed by a block kernel, for the tests.
std::int64_t vector_values;

// E = E + x[j]^2 in rising j, one rounding per step, from `energy`.
double sequential(const double* x, std::int32_t begin, std::int32_t end, double energy)
{
    for (std::int32_t j = begin; j < end; ++j)
        energy = energy + x[j] * x[j];
    return energy;
}

// 2^k for a normal k (-1022 <= k <= 1023), built from its exponent field:
// exact without the C library, whose ldexp on some systems runs through
// x87 code.
double power_of_two(int k)
{
    return double_from_bits(static_cast<std::uint64_t>(k + 1023) << 52);
}

// The grid of a normal positive E, from e with E in [2^(e-1), 2^e).
SquareGrid square_grid(double energy)
{
    const int exponent = static_cast<int>(double_bits(energy) >> 52) - 1022;
    return {1.5 * power_of_two(exponent - 1), power_of_two(exponent - 2), power_of_two(exponent - 54),
            power_of_two(exponent)};
}

} // namespace

double square_sum(const double* x, std::int32_t count)
{
    return square_sum(cpu_kernel_family(), x, count);
}

double square_sum(const KernelFamily& family, const double* x, std::int32_t count)
{
    const SegmentKernels& kernels = *family.segment;
    double energy = 0.0;
    std::int32_t begin = 0;
    for (; kernels.square_block && begin + SQUARE_BLOCK <= count; begin += SQUARE_BLOCK) {
        // The grid argument needs a normal E well inside the range.
        const bool usable = energy >= 0x1p-900 && energy < 0x1p1000;
        if (usable && kernels.square_block(x + begin, square_grid(energy), energy, &energy))
            vector_values += SQUARE_BLOCK;
        else
            energy = sequential(x, begin, begin + SQUARE_BLOCK, energy);
    }
    return sequential(x, begin, count, energy);
}

double square_sum_sequential(const double* x, std::int32_t count)
{
    return sequential(x, 0, count, 0.0);
}

std::int64_t square_sum_vector_values()
{
    return vector_values;
}
