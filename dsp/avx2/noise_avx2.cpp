// SPDX-License-Identifier: MIT
// The batch noise's chunks for the AVX2 family: the shared loop
// (noise_kernels.h) compiled with -mavx2, which the compiler vectorises,
// eight draws a turn. The function has internal linkage: the file exports
// its row and nothing else.
#include "noise_kernels.h"

namespace {

void chunk(const std::uint16_t* x, const std::uint16_t* y, const std::uint16_t* z, int values, std::int32_t* draws,
           double* out)
{
    noise_chunk(x, y, z, values, draws, out);
}

} // namespace

extern const NoiseKernels AVX2_NOISE = {chunk};
