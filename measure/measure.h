// SPDX-License-Identifier: MIT
// The measure: finds the file's 32 segments in a recording of it played
// through a chain, and reports, segment by segment, the chain's gain in the
// band, what lies outside it, the noise floor in the silence that follows,
// clipping and DC; for the whole, the delay, the clock, the polarity and
// the channel; optionally whether the chain is bit-transparent, or, from a
// recording of segment 0 looped, the chain's response at every bin.
//
// No file I/O: the host reads the recording and feeds its frames. The
// analysis asks for the frames it wants next (measure_next), the host feeds
// them in order, in pieces of any number of whole frames (measure_feed),
// until measure_next asks for none; measure_result then holds the outcome.
// One measure at a time, one thread; its storage is static.
#pragma once

#include <cstddef>
#include <cstdint>

struct WaveFormat;

enum MeasureMode {
    MEASURE_SEGMENTS = 0,   // the 32-row table
    MEASURE_EXACT = 1,      // the table, then whether every sample is the file's
    MEASURE_RESPONSE = 2,   // segment 0 looped: the response at every bin
};

struct MeasureOptions {
    int mode;      // a MeasureMode
    int channel;   // the channel to read, counted from 1; 0 finds the channels that carry the file
};

// The frames the analysis wants next: frames first_frame ..
// first_frame + frame_count - 1 of the recording, in order. A count of 0:
// the measure is over.
struct MeasureRange {
    std::uint64_t first_frame;
    std::uint64_t frame_count;
};

inline constexpr int MEASURE_REASON_BYTES = 240;

// Starts a measure of a recording in `format`. Returns 0, or -1 with the
// reason in `reason` (a format that cannot be measured, a channel that is
// not there).
int measure_begin(const WaveFormat* format, const MeasureOptions* options, char (*reason)[MEASURE_REASON_BYTES]);

// The range to feed next.
MeasureRange measure_next();

// The next `frames` whole frames of the range asked for, as the recording
// holds them (bytes of `frames` * block_align).
void measure_feed(const unsigned char* bytes, std::size_t frames);
