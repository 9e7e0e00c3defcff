#include "random_source.h"

#include <bit>

RandomState random_state = {1, 10000, 3000};

namespace {

// (multiplier * state) mod modulus without overflow (Schrage's method): the
// divisor is modulus / multiplier rounded down, and one addition of the
// modulus brings the result back into 1 .. modulus - 1.
constexpr std::int32_t stage_step(std::int32_t state, std::int32_t multiplier, std::int32_t divisor,
                                  std::int32_t modulus)
{
    std::int32_t t = multiplier * state - modulus * (state / divisor);
    if (t < 0)
        t += modulus;
    return t;
}

// The product wraps modulo 2^32: formed unsigned, then read as signed.
constexpr std::int32_t combine(std::int32_t x, std::int32_t y, std::int32_t z)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y) *
                                     static_cast<std::uint32_t>(z));
}

// Bits 16 to 30 of a draw, less the centre of their range.
constexpr std::int32_t centred_draw(std::int32_t r)
{
    return ((r >> 16) & 0x7FFF) - 16384;
}

// 0.1 times the sum, not the sum over 10: the two differ in the last bit for
// about a third of the values.
constexpr double NOISE_SCALE = 0.1;
static_assert(std::bit_cast<std::uint64_t>(NOISE_SCALE) == 0x3FB999999999999Aull);

} // namespace

std::int32_t random_next()
{
    RandomState& s = random_state;
    s.x = stage_step(s.x, 171, 177, 30269);
    s.y = stage_step(s.y, 172, 176, 30307);
    s.z = stage_step(s.z, 170, 178, 30323);
    return combine(s.x, s.y, s.z);
}

double white_noise_value()
{
    std::int32_t sum = 0;
    for (int draw = 0; draw < 10; ++draw)
        sum += centred_draw(random_next());
    return static_cast<double>(sum) * NOISE_SCALE;
}

void white_noise_fill(double* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = white_noise_value();
}
