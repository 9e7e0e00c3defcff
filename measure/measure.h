// SPDX-License-Identifier: MIT
// The measure: finds the file's 32 segments in a recording of it played
// through a chain, and reports, segment by segment, the chain's gain in the
// segment's band, what lies outside the band while it plays, the noise floor
// in the silence that follows, clipping and DC; for the whole, the delay, the
// clock, the polarity and the channels that carry the file. Optionally it
// tells whether the chain is bit-transparent, or, from a recording of segment
// 0 looped, gives the chain's response at every bin.
//
// No file I/O: the host reads the recording and feeds its frames. The
// analysis asks for the frames it wants next (measure_next), the host feeds
// them in order, in pieces of any number of whole frames (measure_feed),
// until measure_next asks for none; measure_result then holds the outcome.
// A recording is read at most twice: its first 43 s (where the file starts),
// then from segment 0 to the end. One measure at a time, one thread; the
// storage is static, and nothing is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

struct WaveFormat;

enum MeasureMode {
    MEASURE_SEGMENTS = 0,   // the 32-row table
    MEASURE_EXACT = 1,      // the table, and whether every sample is the file's
    MEASURE_RESPONSE = 2,   // segment 0 looped: the response at every bin
};

struct MeasureOptions {
    int mode;      // a MeasureMode
    int channel;   // the channel to measure, counted from 1; 0 takes the first that carries the file
};

// The frames the analysis wants next: first_frame .. first_frame +
// frame_count - 1 of the recording, in order. A count of 0: it is over.
struct MeasureRange {
    std::uint64_t first_frame;
    std::uint64_t frame_count;
};

inline constexpr int MEASURE_TEXT_BYTES = 256;

// One segment of the file as the recording holds it. Levels are in dB
// against the same segment of the file; NaN where there is no value.
struct MeasureSegment {
    int covered;            // the recording holds the segment and its silence
    int found;              // and the file's segment is there (it matches)
    double match;           // the share of the match's energy at its peak, 0 .. 1
    double position;        // where it starts, in frames of the recording
    double level_db;        // the chain's gain in the band
    double outside_db;      // the energy outside the band, against the level (NaN for segment 0)
    double noise_db;        // the noise in the band in the silence, on the level's scale (-inf for exact zeros)
    double snr_db;          // level_db - noise_db
    double gate_start_s;    // where the noise's window started, in s after the segment's end
    std::uint64_t clipped;  // samples at full scale while it plays
    double dc_offset;       // the mean while it plays, as a fraction of full scale
};

enum MeasureOutcome {
    MEASURE_ALL_FOUND = 0,   // all 32 segments (or, for the response, at least two periods)
    MEASURE_SOME_MISSING = 1,
    MEASURE_NOT_FOUND = 2,   // no trace of the file
    MEASURE_REFUSED = 3,     // the recording cannot be measured this way (reason says why)
};

inline constexpr int MEASURE_SEGMENT_COUNT = 32;
inline constexpr int MEASURE_BAND_COUNT = 31;

struct MeasureResponseBand {
    double level_db;   // the mean of |H|^2 over the band's bins
    double noise_db;   // the periods' spread over the band, against that
};

struct MeasureResult {
    int outcome;                        // a MeasureOutcome
    char reason[MEASURE_TEXT_BYTES];    // for NOT_FOUND and REFUSED
    int channel;                        // the channel measured, from 1
    unsigned carrying;                  // bit c-1 set for each channel c that carries the file
    double best_match;                  // the coarse match's correlation, -1 .. 1, for the best channel
    double best_match_s;                // and where it lay, in s of the recording
    double delay_frames;                // segment 0's start, in frames of the recording
    int delay_whole;                    // 1 when that is a whole number of frames at the file's own clock
    double delay_ms;
    double clock_ppm;                   // positive: more frames a second of the file than the header says
    int polarity;                       // +1 normal, -1 inverted
    MeasureSegment segments[MEASURE_SEGMENT_COUNT];
    int found_count;
    // MEASURE_EXACT: one line, "bit-transparent" or "differs from sample N: ...".
    int exact_transparent;
    char exact_line[MEASURE_TEXT_BYTES];
    // MEASURE_RESPONSE.
    int periods_found;                  // whole periods in the recording
    int periods_averaged;               // those after the first
    double response_top_hz;             // the response is exact up to here (all of it at the file's own clock)
    MeasureResponseBand response_bands[MEASURE_BAND_COUNT];
};

// Starts a measure of a recording in `format` (the reader's description of
// it; the library keeps a copy). Returns 0, or -1 with the reason in `reason`.
int measure_begin(const WaveFormat* format, const MeasureOptions* options, char (*reason)[MEASURE_TEXT_BYTES]);

// The range to feed next.
MeasureRange measure_next();

// The next `frames` whole frames of the range asked for, as the recording's
// data chunk holds them (frames * block_align bytes). Feeding fewer frames
// than were asked for and then calling measure_next again is fine; a
// recording that ends early is told by measure_end.
void measure_feed(const unsigned char* bytes, std::size_t frames);

// The recording ends here: the frames asked for and not fed are not in it.
// (A host whose file holds all that measure_next asks for never calls it.)
void measure_end();

const MeasureResult* measure_result();

// The response at bin k (1 .. 262144, k * 44100 / 524288 Hz), after a
// MEASURE_RESPONSE measure: gain in dB, phase in degrees with the delay
// removed, and the periods' spread against the gain in dB (NaN with one
// period averaged). NaN above response_top_hz: there the interpolation onto
// the file's clock takes its own share.
struct MeasureResponseBin {
    double hz;
    double db;
    double degrees;
    double noise_db;
};
MeasureResponseBin measure_response_bin(std::int32_t k);

// The band of segment s (1 .. 31) as bins of the file's transform, and its
// nominal frequency in Hz as the segment table writes it; segment 0 takes every
// bin from 1.
struct MeasureBand {
    std::int32_t first_bin;
    std::int32_t last_bin;
    const char* nominal_hz;   // "20" .. "20000", empty for segment 0
};
MeasureBand measure_band(int segment);
