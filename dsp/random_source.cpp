// SPDX-License-Identifier: MIT
#include "random_source.h"

#include "double_bits.h"

#include "random_stages.h"

static_assert(double_bits(NOISE_SCALE) == 0x3FB999999999999Aull);

RandomState random_state = RANDOM_SEEDS;

std::int32_t random_next()
{
    RandomState& s = random_state;
    // From the seeds, the first draw steps the state to (171, 22808, 24832), whose wrapped product
    // is negative: -1935276032.
    s.x = stage_step(s.x, STAGE_X);
    s.y = stage_step(s.y, STAGE_Y);
    s.z = stage_step(s.z, STAGE_Z);
    return combine(s.x, s.y, s.z);
}

double white_noise_value()
{
    // Ten centred draws sum exactly in integers, within -163840 to 163830, so only the final
    // product rounds.
    std::int32_t sum = 0;
    for (int draw = 0; draw < DRAWS_PER_VALUE; ++draw)
        sum += centred_draw(random_next());
    return static_cast<double>(sum) * NOISE_SCALE;
}
