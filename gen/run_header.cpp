// SPDX-License-Identifier: MIT
#include "run_header.h"

#include "signal_constants.h"
#include "wave_header.h"

// The length comes from constants, not from samples written: 32 * (524288 + 44100) = 18188416
// frames.
void set_run_header()
{
    wave_set_bits_per_sample(16);
    wave_set_sample_rate(SAMPLE_RATE);
    wave_set_channels(1);
    wave_set_sample_count(TOTAL_SAMPLE_FRAMES);
    wave_set_format_tag(1);
}
