// pinkgen: writes pink3.wav, 32 segments of calibrated 16-bit test signal,
// the full-band pink noise first and then its 31 third-octave bands, each
// followed by one second of silence, and prints the header and every
// segment's statistics. It takes no arguments; every run writes the same file.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "band_series.h"
#include "output_file.h"
#include "pink_spectrum.h"
#include "segment_render.h"
#include "signal_constants.h"
#include "wave_header.h"
#include "wave_report.h"
#include "wave_writer.h"

namespace {

// The run's working storage, about 12 MB, zero at start: nothing is
// allocated while it runs.
Spectrum master;        // white noise, transformed and weighted; read only once built
Spectrum work;          // a copy of the master per segment, turned into its time signal
double pink_weights[BIN_COUNT + 1];
SampleBuffer samples;   // the segment being written; its start doubles as the silence
SineTable sine_table;   // filled by the first transform, reused by all

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pinkgen: cannot write %s: %s\n", what, std::strerror(errno));
    std::exit(EXIT_FAILURE);
}

[[noreturn]] void fail_output(int fd)
{
    output_abort(fd);
    fail(OUTPUT_FILE_NAME);
}

// Standard output is buffered: a failure to write it shows when it is
// flushed and closed.
[[noreturn]] void finish()
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
        if (errno == 0)
            errno = EIO;
        fail("standard output");
    }
    std::exit(EXIT_SUCCESS);
}

} // namespace

int main()
{
    const int fd = output_open();
    if (fd < 0)
        fail(OUTPUT_FILE_NAME);

    // The sample count comes after bits per sample and channels: its setter
    // derives the data and RIFF sizes from them.
    wave_set_bits_per_sample(16);
    wave_set_sample_rate(SAMPLE_RATE);
    wave_set_channels(1);
    wave_set_sample_count(TOTAL_SAMPLE_FRAMES);
    wave_set_format_tag(1);
    wave_print_header();

    const int header_bytes = wave_write_header(fd);
    if (header_bytes < 0 || lseek(fd, header_bytes, SEEK_SET) < 0)
        fail_output(fd);

    build_pink_spectrum(master, pink_weights, sine_table);

    std::copy(master, master + SPECTRUM_LENGTH, work);
    const SegmentStats stats = render_segment(work, samples, sine_table);
    if (wave_write_samples(fd, samples, FFT_SIZE) != 0 || write_silence(fd, samples) != 0)
        fail_output(fd);
    std::printf("ave %4.1f, min %8.1f, max %8.1f, rms %8.1f\n", stats.mean, stats.min, stats.max, stats.rms);
    std::int32_t audio_bytes = SEGMENT_BYTES + SILENCE_BYTES;

    std::printf("FFT bin width = %.4f Hertz\n", BIN_WIDTH_HZ);
    if (render_band_series(master, work, samples, sine_table, fd, &audio_bytes) != 0)
        fail_output(fd);

    if (output_commit(fd) != 0)
        fail(OUTPUT_FILE_NAME);
    std::printf("%d audio bytes written to file.\n", audio_bytes);
    finish();
}
