// SPDX-License-Identifier: MIT
// Timings of the kernels and of the whole run.
//   make bench        (or build/bench/pinkgen_bench --benchmark_filter=...)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kernel_testing.h"
#include "band_series.h"
#include "literal_fft.h"
#include "output_file.h"
#include "pink_spectrum.h"
#include "random_source.h"
#include "real_fft.h"
#include "run_header.h"
#include "segment_render.h"
#include "segment_writer.h"
#include "test_support.h"
#include "wave_header.h"
#include "wave_writer.h"

#ifdef PINKGEN_BENCH_FFTW
#include <fftw3.h>
#endif

namespace {

double signal[FFT_SIZE + 2];
double data[FFT_SIZE + 2];
double table[SINE_TABLE_LENGTH];
double literal_table[SINE_TABLE_LENGTH];
double weights[BIN_COUNT + 1];
SampleBuffer samples;

void fill_signal()
{
    std::uint64_t seed = 1;
    for (double& x : signal)
        x = next_uniform(seed);
}

// Family state.range(0) of those the processor runs (kernel_testing.h),
// named in the label; null where there is no such family.
const KernelFamily* benchmark_family(benchmark::State& state)
{
    const int index = static_cast<int>(state.range(0));
    if (index >= cpu_kernel_family_count()) {
        state.SkipWithError("the processor runs no such family");
        return nullptr;
    }
    const KernelFamily& family = cpu_runnable_kernel_family(index);
    state.SetLabel(family.name);
    return &family;
}

// The families, best first: the processor's own three at most.
void each_family(benchmark::internal::Benchmark* b)
{
    b->ArgName("family")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
}

template <int INVERSE>
void fft(benchmark::State& state)
{
    fill_signal();
    const KernelFamily* family = benchmark_family(state);
    if (family == nullptr)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(signal, signal + FFT_SIZE + 2, data);
        state.ResumeTiming();
        real_fft(*family, data, FFT_LOG2_SIZE, table, INVERSE);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(fft<0>)->Name("real_fft/forward")->Apply(each_family);
BENCHMARK(fft<1>)->Name("real_fft/inverse")->Apply(each_family);

template <int INVERSE>
void literal_fft(benchmark::State& state)
{
    fill_signal();
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(signal, signal + FFT_SIZE + 2, data);
        state.ResumeTiming();
        literal::real_fft(data, FFT_LOG2_SIZE, literal_table, INVERSE);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(literal_fft<0>)->Name("literal_fft/forward")->Unit(benchmark::kMillisecond);
BENCHMARK(literal_fft<1>)->Name("literal_fft/inverse")->Unit(benchmark::kMillisecond);

#ifdef PINKGEN_BENCH_FFTW
// In-place r2c and c2r in the same n + 2 doubles, measured plans, one thread.
template <int INVERSE>
void fftw(benchmark::State& state)
{
    fill_signal();
    double* buffer = fftw_alloc_real(FFT_SIZE + 2);
    auto* bins = reinterpret_cast<fftw_complex*>(buffer);
    fftw_plan plan = INVERSE ? fftw_plan_dft_c2r_1d(FFT_SIZE, bins, buffer, FFTW_MEASURE)
                             : fftw_plan_dft_r2c_1d(FFT_SIZE, buffer, bins, FFTW_MEASURE);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(signal, signal + FFT_SIZE + 2, buffer);
        state.ResumeTiming();
        fftw_execute(plan);
        benchmark::DoNotOptimize(buffer);
    }
    fftw_destroy_plan(plan);
    fftw_free(buffer);
}
BENCHMARK(fftw<0>)->Name("fftw/r2c")->Unit(benchmark::kMillisecond);
BENCHMARK(fftw<1>)->Name("fftw/c2r")->Unit(benchmark::kMillisecond);
#endif

// The run's 524288 noise values, batch and one by one, each from the seeds.
void noise(benchmark::State& state)
{
    const RandomState seeds = random_state;
    for (auto _ : state) {
        random_state = seeds;
        if (state.range(0))
            for (double& v : data)
                v = white_noise_value();
        else
            white_noise_fill(data, FFT_SIZE);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(noise)->Name("white_noise/524288")->ArgName("stepwise")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One full-band segment: inverse transform, energy, conversion, statistics.
void render(benchmark::State& state)
{
    static Spectrum master;
    build_pink_spectrum(master, weights, table);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(master, master + SPECTRUM_LENGTH, data);
        state.ResumeTiming();
        benchmark::DoNotOptimize(render_segment(data, samples, table));
    }
}
BENCHMARK(render)->Name("render_segment")->Unit(benchmark::kMillisecond);

// One band's inverse transform of the run's master spectrum limited to the
// band (bands 1, 16 and 31: 55, 1,734 and 48,632 bins): the band's pruned
// inverse, the full inverse of the same spectrum, and FFTW's c2r of it.
enum class BandInverse { pruned, full, fftw };

const Spectrum& band_spectrum(int band_number, ThirdOctaveBand* band)
{
    static Spectrum master, limited;
    static bool built;
    if (!built) {
        build_pink_spectrum(master, weights, table);
        built = true;
    }
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    *band = bands[band_number - 1];
    // +0 outside the band, for the full inverse and FFTW.
    std::fill(limited, limited + SPECTRUM_LENGTH, 0.0);
    limit_to_band(master, limited, *band);
    return limited;
}

template <BandInverse KIND>
void band_inverse(benchmark::State& state)
{
    ThirdOctaveBand band {};
    const Spectrum& limited = band_spectrum(static_cast<int>(state.range(0)), &band);
#ifdef PINKGEN_BENCH_FFTW
    double* buffer = nullptr;
    fftw_plan plan = nullptr;
    if (KIND == BandInverse::fftw) {
        buffer = fftw_alloc_real(SPECTRUM_LENGTH);
        plan = fftw_plan_dft_c2r_1d(FFT_SIZE, reinterpret_cast<fftw_complex*>(buffer), buffer, FFTW_MEASURE);
    }
#endif
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(limited, limited + SPECTRUM_LENGTH, data);
#ifdef PINKGEN_BENCH_FFTW
        if (KIND == BandInverse::fftw)
            std::copy(limited, limited + SPECTRUM_LENGTH, buffer);
#endif
        state.ResumeTiming();
        if (KIND == BandInverse::pruned)
            benchmark::DoNotOptimize(real_fft_inverse_band(data, FFT_LOG2_SIZE, table, band.first_bin, band.last_bin));
        else if (KIND == BandInverse::full)
            real_fft(data, FFT_LOG2_SIZE, table, 1);
#ifdef PINKGEN_BENCH_FFTW
        else
            fftw_execute(plan);
#endif
        benchmark::DoNotOptimize(data);
    }
#ifdef PINKGEN_BENCH_FFTW
    if (plan) {
        fftw_destroy_plan(plan);
        fftw_free(buffer);
    }
#endif
}
BENCHMARK(band_inverse<BandInverse::pruned>)->Name("band_inverse/pruned")->ArgName("band")->Arg(1)->Arg(16)->Arg(31)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(band_inverse<BandInverse::full>)->Name("band_inverse/full")->ArgName("band")->Arg(1)->Arg(16)->Arg(31)
    ->Unit(benchmark::kMillisecond);
#ifdef PINKGEN_BENCH_FFTW
BENCHMARK(band_inverse<BandInverse::fftw>)->Name("band_inverse/fftw_c2r")->ArgName("band")->Arg(1)->Arg(16)->Arg(31)
    ->Unit(benchmark::kMillisecond);
#endif

// The run's band phases, all 31 bands each time: the band limiter alone, and
// limiter, band inverse, energy and conversion together, as the run does
// them (into the work buffer that the previous band left), in one family.
template <bool RENDER>
void band_series_phase(benchmark::State& state)
{
    static Spectrum master;
    build_pink_spectrum(master, weights, table);
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    std::copy(master, master + SPECTRUM_LENGTH, data);
    real_fft(data, FFT_LOG2_SIZE, table, 1);
    const KernelFamily* family = RENDER ? benchmark_family(state) : &cpu_kernel_family();
    if (family == nullptr)
        return;
    for (auto _ : state)
        for (const ThirdOctaveBand& band : bands) {
            limit_to_band(master, data, band);
            if (RENDER) {
                if (real_fft_inverse_band(*family, data, FFT_LOG2_SIZE, table, band.first_bin, band.last_bin) != 0)
                    state.SkipWithError("a band outside the spectrum");
                const double gain = segment_gain(square_sum(*family, data, FFT_SIZE));
                benchmark::DoNotOptimize(convert_to_samples(*family, data, gain, samples, FFT_SIZE));
            }
            benchmark::DoNotOptimize(data);
        }
}
BENCHMARK(band_series_phase<false>)->Name("bands_31/limit")->Unit(benchmark::kMillisecond);
BENCHMARK(band_series_phase<true>)->Name("bands_31/limit_inverse_energy_conversion")->Apply(each_family);

// The energy and the conversion of one segment, the full band's time signal.
template <bool CONVERT>
void segment_phase(benchmark::State& state)
{
    static Spectrum master;
    build_pink_spectrum(master, weights, table);
    std::copy(master, master + SPECTRUM_LENGTH, data);
    real_fft(data, FFT_LOG2_SIZE, table, 1);
    const double gain = segment_gain(segment_energy(data));
    const KernelFamily* family = benchmark_family(state);
    if (family == nullptr)
        return;
    for (auto _ : state) {
        if (CONVERT)
            benchmark::DoNotOptimize(convert_to_samples(*family, data, gain, samples, FFT_SIZE));
        else
            benchmark::DoNotOptimize(square_sum(*family, data, FFT_SIZE));
    }
}
BENCHMARK(segment_phase<false>)->Name("segment/energy")->Apply(each_family);
BENCHMARK(segment_phase<true>)->Name("segment/conversion")->Apply(each_family);

// The run's writes alone, as the run makes them: the file opened, its
// storage set aside, the header and the 32 segments written from the sample
// buffer with their writeback hints, the data flushed, the file named
// (replacing the one that the iteration before left) and the folder
// flushed, in a temporary folder. Wall time: the flushes wait for the
// storage.
void write_path(benchmark::State& state)
{
    char folder[] = "/tmp/pinkgen-bench.XXXXXX";
    const int home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || !mkdtemp(folder) || chdir(folder) != 0) {
        state.SkipWithError("no temporary folder to write in");
        return;
    }
    for (std::int16_t& s : samples)
        s = 1;
    set_run_header();
    for (auto _ : state) {
        const int fd = output_open();
        if (fd < 0) {
            state.SkipWithError("output_open failed");
            break;
        }
        const int header_bytes = wave_write_header(fd);
        output_reserve(fd, header_bytes + static_cast<long long>(wave_header.data_size));
        std::int32_t audio_bytes = 0;
        bool written = header_bytes > 0;
        for (std::int32_t s = 0; s < SEGMENT_COUNT && written; ++s)
            written = write_segment(fd, samples, &audio_bytes) == 0;
        if (!written) {
            output_abort(fd);
            state.SkipWithError("a write failed");
            break;
        }
        if (output_commit(fd) != 0) {
            state.SkipWithError("output_commit failed");
            break;
        }
    }
    std::remove("pink3.wav");
    if (fchdir(home) != 0)
        state.SkipWithError("cannot return to the folder it started in");
    close(home);
    rmdir(folder);
}
BENCHMARK(write_path)->Name("file/write_32_segments")->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole run as a user starts it: a process in a temporary folder, with
// its start-up, the file written, flushed and renamed, and its exit. One
// run before the timed ones leaves a file to replace (and makes the FFTW
// job's wisdom, once).
bool run_in(const char* folder, const char* program, const char* argument)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || chdir(folder) != 0)
            _exit(127);
        execl(program, program, argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void whole_run(benchmark::State& state, const char* program, const char* argument)
{
    char folder[] = "/tmp/pinkgen-bench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    if (!run_in(folder, program, argument))
        state.SkipWithError("the run failed");
    for (auto _ : state)
        if (!run_in(folder, program, argument))
            state.SkipWithError("the run failed");
    std::remove((std::string(folder) + "/pink3.wav").c_str());
    rmdir(folder);
}
BENCHMARK_CAPTURE(whole_run, pinkgen, PINKGEN_PATH, nullptr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(whole_run, literal_kernels, PINKGEN_LITERAL_PATH, nullptr)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
#ifdef PINKGEN_FFTW_JOB_PATH
// The yardstick: the same job on FFTW (bench/fftw_job.cpp).
BENCHMARK_CAPTURE(whole_run, fftw_job, PINKGEN_FFTW_JOB_PATH, PINKGEN_FFTW_WISDOM)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
// The same job as durable as pinkgen: the yardstick for the wall time.
BENCHMARK_CAPTURE(whole_run, fftw_job_durable, PINKGEN_FFTW_JOB_DURABLE_PATH, PINKGEN_FFTW_WISDOM)
    ->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

BENCHMARK_MAIN();
