// Writes one segment of the data chunk: its samples, then its second of
// silence.
#pragma once

#include <cstdint>

// Zeroes the first SILENCE_BYTES bytes of the sample buffer and writes them:
// one second of silence. Returns 0, or -1 with errno set.
int write_silence(int fd, std::int16_t* samples);

// Writes the FFT_SIZE samples of the buffer, then the silence, and adds both
// to *audio_bytes. The silence is made in the sample buffer itself, so its
// first 88200 bytes are zero afterwards; the next rendering overwrites all of
// it. Returns 0, or -1 with errno set (and *audio_bytes unchanged).
int write_segment(int fd, std::int16_t* samples, std::int32_t* audio_bytes);
