#include "segment_writer.h"

#include <cstdio>
#include <cstring>

#include "band_series.h"
#include "output_file.h"
#include "segment_render.h"
#include "signal_constants.h"
#include "stdout_status.h"
#include "wave_writer.h"

int write_silence(int fd, std::int16_t* samples)
{
    std::memset(samples, 0, SILENCE_BYTES);
    return wave_write_samples_in_place(fd, samples, SILENCE_SAMPLES);
}

int write_segment(int fd, std::int16_t* samples, std::int32_t* audio_bytes)
{
    if (wave_write_samples_in_place(fd, samples, FFT_SIZE) != 0 || write_silence(fd, samples) != 0)
        return -1;
    *audio_bytes += SEGMENT_BYTES + SILENCE_BYTES;
    return 0;
}

int render_and_write_segment(double* work, std::int16_t* samples, double* sine_table, int fd,
                             const ThirdOctaveBand* band, std::int32_t* audio_bytes)
{
    const SegmentStats stats = band ? render_band_segment(work, samples, sine_table, band->first_bin, band->last_bin)
                                    : render_segment(work, samples, sine_table);
    if (write_segment(fd, samples, audio_bytes) != 0 || output_segment_written(fd) != 0)
        return -1;
    if (band)
        std::printf("fc %10.3f, ", band->centre_hz);
    std::printf("ave %4.1f, min %8.1f, max %8.1f, rms %8.1f\n", stats.mean, stats.min, stats.max, stats.rms);
    stdout_note_error();
    return 0;
}
