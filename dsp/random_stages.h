// SPDX-License-Identifier: MIT
// The three stages of the random source, shared by its step-by-step and its
// batch forms, and by the vector families' copies of the batch form's loop
// (dsp only; not part of the interface). The functions are static, so that
// each file that includes this header, the families' files included,
// compiles its own copy.
#pragma once

#include <cstdint>

// One multiplicative congruential stage: state = multiplier * state mod
// modulus, with divisor = modulus / multiplier rounded down.
struct RandomStage {
    std::int32_t multiplier, divisor, modulus;
};
inline constexpr RandomStage STAGE_X = {171, 177, 30269};
inline constexpr RandomStage STAGE_Y = {172, 176, 30307};
inline constexpr RandomStage STAGE_Z = {170, 178, 30323};

// (multiplier * state) mod modulus. The product is below 2^23, so it is
// formed directly; less modulus * (state / divisor), a multiple of the
// modulus, it lies above -modulus and below the modulus for every state
// (checked over all of them), so one addition of the modulus brings a
// negative result into 1 .. modulus - 1.
static constexpr std::int32_t stage_step(std::int32_t state, const RandomStage& stage)
{
    std::int32_t t = stage.multiplier * state - stage.modulus * (state / stage.divisor);
    if (t < 0)
        t += stage.modulus;
    return t;
}

// The product wraps modulo 2^32: formed unsigned, then read as signed.
static constexpr std::int32_t combine(std::int32_t x, std::int32_t y, std::int32_t z)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y) *
                                     static_cast<std::uint32_t>(z));
}

// Bits 16 to 30 of a draw, less the centre of their range.
static constexpr std::int32_t centred_draw(std::int32_t r)
{
    return ((r >> 16) & 0x7FFF) - 16384;
}

inline constexpr int DRAWS_PER_VALUE = 10;

// 0.1 times the sum, not the sum over 10: the two differ in the last bit for
// about a third of the values.
inline constexpr double NOISE_SCALE = 0.1;
