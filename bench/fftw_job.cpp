// SPDX-License-Identifier: MIT
// The yardstick for the whole run: pinkgen's job done the plain way on FFTW 3.
// It is a measure to time pinkgen against, not a part of the product.
//
//   pinkgen_fftw_job WISDOM_FILE
//
// The same noise, one in-place r2c of 2^19 points and the same weighting;
// then for each of the 32 segments a copy of the spectrum (limited to the
// band: the bins outside zeroed), one in-place c2r, the same energy, gain and
// conversion, and the same writes: the header, then each segment's 1 MB and
// its second of silence, into pink3.wav opened with O_TRUNC. It prunes
// nothing and flushes nothing. Built with PINKGEN_FFTW_JOB_DURABLE
// (pinkgen_fftw_job_durable) it is as durable as pinkgen instead: it writes
// the file under a temporary name beside pink3.wav, flushes its data
// (fdatasync) before it renames it over pink3.wav, and flushes the folder
// (fsync) after; it gives no writeback hints. The plans come from FFTW_PATIENT wisdom kept
// in WISDOM_FILE: made once, when the file does not exist yet, and loaded in
// every run, so that a run does not measure. It prints the segments'
// statistics lines as pinkgen does (its samples differ in the last bits).
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "band_series.h"
#include "pink_spectrum.h"
#include "random_source.h"
#include "run_header.h"
#include "segment_render.h"
#include "signal_constants.h"
#include "wave_writer.h"

namespace {

[[noreturn]] void fail(const char* what)
{
    std::perror(what);
    std::exit(EXIT_FAILURE);
}

// Both plans work in place on arrays of n + 2 doubles.
struct Plans {
    fftw_plan forward;
    fftw_plan inverse;
};

Plans make_plans(double* master, double* work, unsigned flags)
{
    Plans plans {};
    plans.forward = fftw_plan_dft_r2c_1d(FFT_SIZE, master, reinterpret_cast<fftw_complex*>(master), flags);
    plans.inverse = fftw_plan_dft_c2r_1d(FFT_SIZE, reinterpret_cast<fftw_complex*>(work), work, flags);
    return plans;
}

// Made once: patient planning takes minutes, and overwrites the arrays.
void load_or_make_wisdom(const char* file, double* master, double* work)
{
    if (fftw_import_wisdom_from_filename(file))
        return;
    std::fprintf(stderr, "pinkgen_fftw_job: making FFTW_PATIENT wisdom in %s, once\n", file);
    const Plans plans = make_plans(master, work, FFTW_PATIENT);
    fftw_destroy_plan(plans.forward);
    fftw_destroy_plan(plans.inverse);
    if (!fftw_export_wisdom_to_filename(file))
        fail(file);
}

int write_all(int fd, const void* bytes, std::size_t count)
{
    return wave_write_bytes(fd, bytes, count);
}

void write_segment(int fd, const std::int16_t* samples)
{
    static std::int16_t silence[SILENCE_SAMPLES];
    if (write_all(fd, samples, SEGMENT_BYTES) != 0 || write_all(fd, silence, SILENCE_BYTES) != 0)
        fail("write");
}

void render(double* work, std::int16_t* samples, fftw_plan inverse)
{
    fftw_execute(inverse);
    const SegmentStats stats = convert_samples(work, segment_gain(segment_energy(work)), samples);
    std::printf("ave %4.1f, min %8.1f, max %8.1f, rms %8.1f\n", stats.mean, stats.min, stats.max, stats.rms);
}

#ifdef PINKGEN_FFTW_JOB_DURABLE
constexpr bool DURABLE = true;
#else
constexpr bool DURABLE = false;
#endif

// The name the file is written under: pink3.wav itself, or, for the durable
// job, a name of this process's beside it.
char file_name[64] = "pink3.wav";

int open_output()
{
    if (!DURABLE)
        return open(file_name, O_RDWR | O_CREAT | O_TRUNC, 0666);
    std::snprintf(file_name, sizeof file_name, ".pink3.wav.fftw-job.%ld", static_cast<long>(getpid()));
    return open(file_name, O_RDWR | O_CREAT | O_EXCL, 0666);
}

// The durable job's commit: the data, then the name, then the folder.
void commit_output(int fd)
{
    if (DURABLE && fdatasync(fd) != 0)
        fail("fdatasync");
    if (close(fd) != 0)
        fail("close");
    if (!DURABLE)
        return;
    if (std::rename(file_name, "pink3.wav") != 0)
        fail("rename");
    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    if (folder < 0 || fsync(folder) != 0 || close(folder) != 0)
        fail("fsync of the folder");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pinkgen_fftw_job WISDOM_FILE\n");
        return 2;
    }
    double* master = fftw_alloc_real(SPECTRUM_LENGTH);
    double* work = fftw_alloc_real(SPECTRUM_LENGTH);
    static double weights[BIN_COUNT + 1];
    static std::int16_t samples[FFT_SIZE];
    if (!master || !work)
        fail("fftw_alloc_real");
    load_or_make_wisdom(argv[1], master, work);
    const Plans plans = make_plans(master, work, FFTW_PATIENT | FFTW_WISDOM_ONLY);
    if (!plans.forward || !plans.inverse) {
        std::fprintf(stderr, "pinkgen_fftw_job: %s has no plan for these transforms\n", argv[1]);
        return 1;
    }

    const int fd = open_output();
    if (fd < 0)
        fail(file_name);
    set_run_header();
    if (wave_write_header(fd) != 44)
        fail("write");

    // FFTW's r2c is not scaled: the weights take the factor 2/n.
    build_pink_weights(weights);
    white_noise_fill(master, FFT_SIZE);
    fftw_execute(plans.forward);
    const double scale = 2.0 / FFT_SIZE;
    for (std::int32_t k = 0; k <= BIN_COUNT; ++k) {
        const double w = weights[k] * scale;
        master[2 * k] = w * master[2 * k];
        master[2 * k + 1] = w * master[2 * k + 1];
    }

    std::copy(master, master + SPECTRUM_LENGTH, work);
    render(work, samples, plans.inverse);
    write_segment(fd, samples);

    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    for (const ThirdOctaveBand& band : bands) {
        const std::int32_t begin = 2 * band.first_bin;
        const std::int32_t end = 2 * (band.last_bin + 1);
        std::fill(work, work + begin, 0.0);
        std::copy(master + begin, master + end, work + begin);
        std::fill(work + end, work + SPECTRUM_LENGTH, 0.0);
        std::printf("fc %10.3f, ", band.centre_hz);
        render(work, samples, plans.inverse);
        write_segment(fd, samples);
    }
    commit_output(fd);
    return 0;
}
