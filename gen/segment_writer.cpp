// SPDX-License-Identifier: MIT
#include "segment_writer.h"

#include <cstring>

#include "output_file.h"
#include "signal_constants.h"
#include "wave_writer.h"

namespace {

// Zeroes the first SILENCE_BYTES bytes of the sample buffer and writes them:
// one second of silence. Returns 0, or -1 with errno set.
int write_silence(int fd, std::int16_t* samples)
{
    std::memset(samples, 0, SILENCE_BYTES);
    return wave_write_samples_in_place(fd, samples, SILENCE_SAMPLES);
}

} // namespace

int write_segment(int fd, std::int16_t* samples, std::int32_t* audio_bytes)
{
    // The || stops at a failed sample write, so no silence follows it.
    if (wave_write_samples_in_place(fd, samples, FFT_SIZE) != 0 || write_silence(fd, samples) != 0)
        return -1;
    output_segment_written(fd);
    *audio_bytes += SEGMENT_BYTES + SILENCE_BYTES;
    return 0;
}
