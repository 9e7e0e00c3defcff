// SPDX-License-Identifier: MIT
// The white noise of a whole segment at once.
//
// Each stage is periodic (period modulus - 1, its multiplier being a
// primitive root), so a long run reads each stage's states from a table of
// one period, laid out from the current state, instead of stepping: the three
// tables replace the serial chain of every step by independent reads, and the
// draws of a chunk vectorise. The states are those of the step-by-step form,
// so the values and the final state are too. Each chunk's draws and values
// are the kernel family's (noise_kernels.h).
#include "random_source.h"

#include "kernel_testing.h"
#include "noise_kernels.h"

namespace {

constexpr int CHUNK_VALUES = 256;
constexpr int CHUNK_STEPS = CHUNK_VALUES * DRAWS_PER_VALUE;

// Entry t: the state t steps after the first entry, for t up to one period
// plus a chunk, so that no chunk wraps. Every state is below 2^15.
template <std::int32_t MODULUS>
using CycleTable = std::uint16_t[MODULUS - 1 + CHUNK_STEPS + 1];
CycleTable<STAGE_X.modulus> cycle_x;
CycleTable<STAGE_Y.modulus> cycle_y;
CycleTable<STAGE_Z.modulus> cycle_z;

// The draws of one chunk; static, like all of the run's storage, so that the
// run needs little stack.
std::int32_t draws[CHUNK_STEPS];

// Values made by a family's chunk kernel, for the tests.
std::int64_t vector_values;

template <std::int32_t MODULUS>
void fill_cycle(CycleTable<MODULUS>& table, const RandomStage& stage, std::int32_t state)
{
    for (std::uint16_t& entry : table) {
        entry = static_cast<std::uint16_t>(state);
        state = stage_step(state, stage);
    }
}

// A run shorter than this steps one by one: laying out the tables would cost more.
constexpr int TABLE_MIN_VALUES = 4 * STAGE_Z.modulus / DRAWS_PER_VALUE;

} // namespace

void white_noise_fill(double* values, int count)
{
    white_noise_fill(cpu_kernel_family(), values, count);
}

void white_noise_fill(const KernelFamily& family, double* values, int count)
{
    if (count < TABLE_MIN_VALUES) {
        for (int i = 0; i < count; ++i)
            values[i] = white_noise_value();
        return;
    }
    const NoiseKernels& kernels = *family.noise;
    fill_cycle<STAGE_X.modulus>(cycle_x, STAGE_X, random_state.x);
    fill_cycle<STAGE_Y.modulus>(cycle_y, STAGE_Y, random_state.y);
    fill_cycle<STAGE_Z.modulus>(cycle_z, STAGE_Z, random_state.z);
    // Offsets into the tables: the steps taken so far, modulo each period.
    std::int32_t ix = 0, iy = 0, iz = 0;
    for (int done = 0; done < count;) {
        const int chunk_values = count - done < CHUNK_VALUES ? count - done : CHUNK_VALUES;
        const int steps = chunk_values * DRAWS_PER_VALUE;
        const std::uint16_t* x = cycle_x + ix + 1;
        const std::uint16_t* y = cycle_y + iy + 1;
        const std::uint16_t* z = cycle_z + iz + 1;
        if (kernels.chunk) {
            kernels.chunk(x, y, z, chunk_values, draws, values + done);
            vector_values += chunk_values;
        } else {
            noise_chunk(x, y, z, chunk_values, draws, values + done);
        }
        done += chunk_values;
        ix = (ix + steps) % (STAGE_X.modulus - 1);
        iy = (iy + steps) % (STAGE_Y.modulus - 1);
        iz = (iz + steps) % (STAGE_Z.modulus - 1);
    }
    random_state = {cycle_x[ix], cycle_y[iy], cycle_z[iz]};
}

std::int64_t noise_vector_values()
{
    return vector_values;
}
