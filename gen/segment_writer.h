// SPDX-License-Identifier: MIT
// One segment of the data chunk, rendered into the sample buffer, on its way
// to the file: its samples and its second of silence.
#pragma once

#include <cstdint>

// Writes the FFT_SIZE samples of the buffer in one call, then the silence in
// another, tells the output file that the segment is written
// (output_segment_written, which starts it on its way to the disk), and adds
// both to *audio_bytes. The buffer is serialised where it stands and the
// silence is made in it, so afterwards it holds the file's bytes with its
// first 88200 bytes zero; the next rendering overwrites all of it. Returns 0,
// or -1 with errno set (and *audio_bytes unchanged) when a write failed.
[[nodiscard]] int write_segment(int fd, std::int16_t* samples, std::int32_t* audio_bytes);
