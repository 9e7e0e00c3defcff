// SPDX-License-Identifier: MIT
// The segments' bands as bins of the file's transform, apart from the
// analysis (and its storage), for whoever only names them.
#include "measure.h"

#include "band_series.h"
#include "signal_constants.h"

MeasureBand measure_band(int segment)
{
    static const char* const nominal[BAND_COUNT] = {
        "20",   "25",   "31.5", "40",   "50",   "63",   "80",   "100",  "125",   "160",   "200",
        "250",  "315",  "400",  "500",  "630",  "800",  "1000", "1250", "1600",  "2000",  "2500",
        "3150", "4000", "5000", "6300", "8000", "10000", "12500", "16000", "20000"};
    MeasureBand band{1, BIN_COUNT, ""};
    if (segment >= 1 && segment <= BAND_COUNT) {
        ThirdOctaveBand plan[BAND_COUNT];
        third_octave_band_plan(plan);
        band = MeasureBand{plan[segment - 1].first_bin, plan[segment - 1].last_bin, nominal[segment - 1]};
    }
    return band;
}
