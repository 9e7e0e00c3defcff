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

#ifdef PINKGEN_STEPWISE_NOISE

// One value at a time: the form that the batch form below must match.
void white_noise_fill(double* values, int count)
{
    for (int i = 0; i < count; ++i)
        values[i] = white_noise_value();
}

#else

namespace {

// Each stage is periodic (period modulus - 1, its multiplier being a
// primitive root), so a long run reads each stage's states from a table of
// one period, laid out from the current state, instead of stepping: the three
// tables replace the serial chain of every step by independent reads, and the
// draws of a chunk vectorise. The states are those of the step-by-step form,
// so the values and the final state are too.
constexpr int DRAWS_PER_VALUE = 10;
constexpr int CHUNK_VALUES = 256;
constexpr int CHUNK_STEPS = CHUNK_VALUES * DRAWS_PER_VALUE;

struct Stage {
    std::int32_t multiplier, divisor, modulus;
};
constexpr Stage STAGE_X = {171, 177, 30269};
constexpr Stage STAGE_Y = {172, 176, 30307};
constexpr Stage STAGE_Z = {170, 178, 30323};

// Entry t: the state t steps after the first entry, for t up to one period
// plus a chunk, so that no chunk wraps. Every state is below 2^15.
template <std::int32_t MODULUS>
using CycleTable = std::uint16_t[MODULUS - 1 + CHUNK_STEPS + 1];
CycleTable<STAGE_X.modulus> cycle_x;
CycleTable<STAGE_Y.modulus> cycle_y;
CycleTable<STAGE_Z.modulus> cycle_z;

template <std::int32_t MODULUS>
void fill_cycle(CycleTable<MODULUS>& table, const Stage& stage, std::int32_t state)
{
    for (std::uint16_t& entry : table) {
        entry = static_cast<std::uint16_t>(state);
        state = stage_step(state, stage.multiplier, stage.divisor, stage.modulus);
    }
}

// A run shorter than this steps one by one: laying out the tables would cost more.
constexpr int TABLE_MIN_VALUES = 4 * STAGE_Z.modulus / DRAWS_PER_VALUE;

} // namespace

void white_noise_fill(double* values, int count)
{
    if (count < TABLE_MIN_VALUES) {
        for (int i = 0; i < count; ++i)
            values[i] = white_noise_value();
        return;
    }
    fill_cycle<STAGE_X.modulus>(cycle_x, STAGE_X, random_state.x);
    fill_cycle<STAGE_Y.modulus>(cycle_y, STAGE_Y, random_state.y);
    fill_cycle<STAGE_Z.modulus>(cycle_z, STAGE_Z, random_state.z);
    // Offsets into the tables: the steps taken so far, modulo each period.
    std::int32_t ix = 0, iy = 0, iz = 0;
    static std::int32_t draws[CHUNK_STEPS];  // static: the run needs little stack
    for (int done = 0; done < count;) {
        const int chunk_values = count - done < CHUNK_VALUES ? count - done : CHUNK_VALUES;
        const int steps = chunk_values * DRAWS_PER_VALUE;
        const std::uint16_t* x = cycle_x + ix + 1;
        const std::uint16_t* y = cycle_y + iy + 1;
        const std::uint16_t* z = cycle_z + iz + 1;
        for (int t = 0; t < steps; ++t)
            draws[t] = centred_draw(combine(x[t], y[t], z[t]));
        for (int v = 0; v < chunk_values; ++v) {
            std::int32_t sum = 0;
            for (int d = 0; d < DRAWS_PER_VALUE; ++d)
                sum += draws[DRAWS_PER_VALUE * v + d];
            values[done + v] = static_cast<double>(sum) * NOISE_SCALE;
        }
        done += chunk_values;
        ix = (ix + steps) % (STAGE_X.modulus - 1);
        iy = (iy + steps) % (STAGE_Y.modulus - 1);
        iz = (iz + steps) % (STAGE_Z.modulus - 1);
    }
    random_state = {cycle_x[ix], cycle_y[iy], cycle_z[iz]};
}

#endif
