// SPDX-License-Identifier: MIT
// The header record as the program fills it, from the zero record.
#pragma once

#include "run_header.h"
#include "wave_header.h"

inline void set_run_record()
{
    wave_header = WaveHeader{};
    set_run_header();
}
