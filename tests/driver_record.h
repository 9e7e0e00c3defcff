// The header record as the program fills it, from the zero record.
#pragma once

#include "wave_header.h"

inline void set_driver_record()
{
    wave_header = WaveHeader{};
    wave_set_bits_per_sample(16);
    wave_set_sample_rate(44100);
    wave_set_channels(1);
    wave_set_sample_count(18188416);
    wave_set_format_tag(1);
}
