// SPDX-License-Identifier: MIT
#include "measure.h"

#include <cstdio>

int measure_begin(const WaveFormat*, const MeasureOptions*, char (*reason)[MEASURE_REASON_BYTES])
{
    std::snprintf(*reason, MEASURE_REASON_BYTES, "not measured yet");
    return -1;
}

MeasureRange measure_next()
{
    return MeasureRange{0, 0};
}

void measure_feed(const unsigned char*, std::size_t) {}
