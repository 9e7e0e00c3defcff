// One segment of the data chunk, from spectrum to file: rendered, written
// with its second of silence, and its statistics line printed.
#pragma once

#include <cstdint>

struct ThirdOctaveBand;

// Zeroes the first SILENCE_BYTES bytes of the sample buffer and writes them:
// one second of silence. Returns 0, or -1 with errno set.
[[nodiscard]] int write_silence(int fd, std::int16_t* samples);

// Writes the FFT_SIZE samples of the buffer in one call, then the silence in
// another, and adds both to *audio_bytes. The buffer is serialised where it
// stands and the silence is made in it, so afterwards it holds the file's
// bytes with its first 88200 bytes zero; the next rendering overwrites all of
// it. Returns 0, or -1 with errno set (and *audio_bytes unchanged).
[[nodiscard]] int write_segment(int fd, std::int16_t* samples, std::int32_t* audio_bytes);

// Renders `work` (render_segment for the full band, where `band` is null;
// render_band_segment for a band, whose bins outside it `work` holds as +0),
// writes the segment (write_segment), tells the output file that it is
// written, and prints its statistics line: the full band's, "ave ...", or a
// band's, "fc <centre>, ave ...". Returns 0, or -1 with errno set when a
// write failed or the storage reported lost data; the line is then not
// printed.
[[nodiscard]] int render_and_write_segment(double* work, std::int16_t* samples, double* sine_table, int fd,
                                           const ThirdOctaveBand* band, std::int32_t* audio_bytes);
