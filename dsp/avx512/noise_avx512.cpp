// SPDX-License-Identifier: MIT
// The batch noise's chunks for the AVX-512 family: the shared loop
// (noise_kernels.h) compiled with AVX-512F, BW, DQ and VL and, unlike the
// family's other files, with the vectoriser, sixteen draws a turn: the loop
// holds no floating-point sum for it to fuse, and the object-code check
// guards it as it does them. The function has internal linkage: the file
// exports its row and nothing else.
#include "noise_kernels.h"

namespace {

void chunk(const std::uint16_t* x, const std::uint16_t* y, const std::uint16_t* z, int values, std::int32_t* draws,
           double* out)
{
    noise_chunk(x, y, z, values, draws, out);
}

} // namespace

extern const NoiseKernels AVX512_NOISE = {chunk};
