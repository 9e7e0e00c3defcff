// SPDX-License-Identifier: MIT
// pinkgen: writes pink3.wav, 32 segments of calibrated 16-bit test signal,
// the full-band pink noise first and then its 31 third-octave bands, each
// followed by one second of silence, and prints the header and every
// segment's statistics. It takes no arguments; every run writes the same file.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "band_series.h"
#include "error_reason.h"
#include "large_pages.h"
#include "output_file.h"
#include "output_leftover.h"
#include "pink_spectrum.h"
#include "real_fft.h"
#include "report.h"
#include "run_header.h"
#include "segment_render.h"
#include "segment_writer.h"
#include "signal_constants.h"
#include "stdout_status.h"
#include "stdout_storage.h"
#include "wave_header.h"
#include "wave_writer.h"

namespace {

// The run's working storage, about 10 MB, zero at start: nothing is
// allocated while it runs. The two spectra, 4 MB each, start on a large
// page, so that they can be backed by large pages; so do the samples and the
// sine table, 2 MB together, which share one.
alignas(LARGE_PAGE_BYTES) Spectrum master;  // white noise, transformed and weighted; read only once built
alignas(LARGE_PAGE_BYTES) Spectrum work;    // a copy of the master per segment, turned into its time signal
struct alignas(LARGE_PAGE_BYTES) SamplesAndTable {
    SampleBuffer samples;   // the segment being written; its start doubles as the silence
    SineTable sine_table;   // filled by the first transform, reused by all
};
SamplesAndTable samples_and_table;
std::int16_t* const samples = samples_and_table.samples;
double* const sine_table = samples_and_table.sine_table;
// The pink weights are needed only while the master spectrum is built,
// before the first segment's copy fills the work buffer: they live there.
static_assert(BIN_COUNT + 1 <= SPECTRUM_LENGTH);
double* const pink_weights = work;

// A temporary file that could not be removed is named on a second line, so
// that the user can delete it.
[[noreturn]] void fail(const char* what, const ErrorReason& reason)
{
    std::fprintf(stderr, "pinkgen: cannot write %s: %s\n", what, error_reason_text(reason));
    const OutputLeftover leftover = output_leftover();
    if (leftover.name)
        std::fprintf(stderr, "pinkgen: could not remove %s: %s\n", leftover.name, error_reason_text(leftover.reason));
    std::exit(EXIT_FAILURE);
}

// A write or the seek failed: the reason is read before the file goes.
[[noreturn]] void fail_output(int fd)
{
    const ErrorReason reason = output_failure_reason(fd, errno);
    output_abort(fd);
    fail(OUTPUT_FILE_NAME, reason);
}

} // namespace

int main()
{
    output_install_signal_policy();
    // Before the arrays are first touched.
    prefer_large_pages(master, sizeof master);
    prefer_large_pages(work, sizeof work);
    // The arrays' bytes, not the record's: its alignment pads it to 4 MB.
    prefer_large_pages(&samples_and_table, sizeof(SampleBuffer) + sizeof(SineTable));
    const RealFftStorage transform_storage = real_fft_storage();
    prefer_large_pages(transform_storage.begin, transform_storage.bytes);
    stdout_give_storage();
    const int fd = output_open();
    if (fd < 0)
        fail(OUTPUT_FILE_NAME, error_reason(errno));

    set_run_header();
    report_header();

    // The samples start right behind the header, at the length that the
    // writer returns. Its writes leave the position there already; the seek
    // states the layout instead of relying on that.
    const int header_bytes = wave_write_header(fd);
    if (header_bytes < 0 || lseek(fd, header_bytes, SEEK_SET) < 0)
        fail_output(fd);
    output_reserve(fd, header_bytes + static_cast<long long>(wave_header.data_size));

    build_pink_spectrum(master, pink_weights, sine_table);

    std::copy(master, master + SPECTRUM_LENGTH, work);
    const SegmentStats full_band = render_segment(work, samples, sine_table);
    std::int32_t audio_bytes = 0;
    if (write_segment(fd, samples, &audio_bytes) != 0)
        fail_output(fd);
    report_line("ave %4.1f, min %8.1f, max %8.1f, rms %8.1f\n", full_band.mean, full_band.min, full_band.max,
                full_band.rms);

    report_line("FFT bin width = %.4f Hertz\n", BIN_WIDTH_HZ);
    if (render_band_series(master, work, samples, sine_table, fd, &audio_bytes) != 0)
        fail_output(fd);

    if (output_commit(fd) != 0)
        fail(OUTPUT_FILE_NAME, error_reason(errno));
    report_line("%d audio bytes written to file.\n", audio_bytes);
    if (stdout_finish() != 0)
        fail("standard output", stdout_first_error());
    std::exit(EXIT_SUCCESS);
}
