// One segment of the data chunk, from spectrum to file: rendered, written
// with its second of silence, and its statistics line printed.
#pragma once

#include <cstdint>

// Zeroes the first SILENCE_BYTES bytes of the sample buffer and writes them:
// one second of silence. Returns 0, or -1 with errno set.
[[nodiscard]] int write_silence(int fd, std::int16_t* samples);

// Writes the FFT_SIZE samples of the buffer, then the silence, and adds both
// to *audio_bytes. The silence is made in the sample buffer itself, so its
// first 88200 bytes are zero afterwards; the next rendering overwrites all of
// it. Returns 0, or -1 with errno set (and *audio_bytes unchanged).
[[nodiscard]] int write_segment(int fd, std::int16_t* samples, std::int32_t* audio_bytes);

// Renders `work` (render_segment), writes the segment (write_segment) and
// prints its statistics line: the full band's, "ave ...", where centre_hz
// is null, and a band's, "fc <centre>, ave ...", otherwise. Returns 0, or -1
// with errno set when a write failed; the line is then not printed.
[[nodiscard]] int render_and_write_segment(double* work, std::int16_t* samples, double* sine_table, int fd,
                                           const double* centre_hz, std::int32_t* audio_bytes);
