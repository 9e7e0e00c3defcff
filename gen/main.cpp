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
#include "run_header.h"
#include "segment_writer.h"
#include "signal_constants.h"
#include "stdout_status.h"
#include "wave_report.h"
#include "wave_writer.h"

namespace {

// The run's working storage, about 10 MB, zero at start: nothing is
// allocated while it runs.
Spectrum master;        // white noise, transformed and weighted; read only once built
Spectrum work;          // a copy of the master per segment, turned into its time signal
SampleBuffer samples;   // the segment being written; its start doubles as the silence
SineTable sine_table;   // filled by the first transform, reused by all
// The pink weights are needed only while the master spectrum is built,
// before the first segment's copy fills the work buffer: they live there.
static_assert(BIN_COUNT + 1 <= SPECTRUM_LENGTH);
double* const pink_weights = work;

// The reason is errno's; a temporary file that could not be removed is
// named on a second line, so that the user can delete it.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "pinkgen: cannot write %s: %s\n", what, std::strerror(errno));
    const OutputLeftover leftover = output_leftover();
    if (leftover.name)
        std::fprintf(stderr, "pinkgen: could not remove %s: %s\n", leftover.name, std::strerror(leftover.error));
    std::exit(EXIT_FAILURE);
}

[[noreturn]] void fail_output(int fd)
{
    output_abort(fd);
    fail(OUTPUT_FILE_NAME);
}

} // namespace

int main()
{
    output_install_signal_policy();
    const int fd = output_open();
    if (fd < 0)
        fail(OUTPUT_FILE_NAME);

    set_run_header();
    wave_print_header();
    stdout_note_error();

    // The samples start right behind the header, at the length that the
    // writer returns. Its writes leave the position there already; the seek
    // states the layout instead of relying on that.
    const int header_bytes = wave_write_header(fd);
    if (header_bytes < 0 || lseek(fd, header_bytes, SEEK_SET) < 0)
        fail_output(fd);

    build_pink_spectrum(master, pink_weights, sine_table);

    std::copy(master, master + SPECTRUM_LENGTH, work);
    std::int32_t audio_bytes = 0;
    if (render_and_write_segment(work, samples, sine_table, fd, nullptr, &audio_bytes) != 0)
        fail_output(fd);

    std::printf("FFT bin width = %.4f Hertz\n", BIN_WIDTH_HZ);
    stdout_note_error();
    if (render_band_series(master, work, samples, sine_table, fd, &audio_bytes) != 0)
        fail_output(fd);

    if (output_commit(fd) != 0)
        fail(OUTPUT_FILE_NAME);
    std::printf("%d audio bytes written to file.\n", audio_bytes);
    if (stdout_finish() != 0)
        fail("standard output");
    std::exit(EXIT_SUCCESS);
}
