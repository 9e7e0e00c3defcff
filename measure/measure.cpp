// SPDX-License-Identifier: MIT
// The measure's analysis. How it works, in the order it runs:
//
// 1. The reference. The file's segments are rendered as pinkgen renders
//    them, from the master spectrum, and transformed: each segment is one
//    period of the 524288-point transform, so its spectrum X is known bin
//    for bin, with no window.
// 2. The coarse pass: the recording's first 43 s, every channel summed in
//    boxes down to about 5.5 kHz, correlated with the first 6 s of segment
//    0 made the same way. The peak of the normalised correlation tells the
//    channels that carry the file and where segment 0 starts, to a few
//    boxes.
// 3. The fine pass, segment by segment, over a window that starts 4096
//    samples before the segment (on the file's clock) and ends 0.95 s into
//    its silence. The window is brought onto the file's clock (resampler.h)
//    where the recording's clock is not the file's, then folded onto one
//    period (y[n] + y[n + N]) and transformed: for a burst through a linear
//    chain h, that is exactly X(k) H(k) at the file's bins, as far as the
//    fold takes the chain's decay. How much of the band's energy the file
//    explains (coherence over groups of bins) says whether the segment is
//    there at all; divided by X and transformed back, the chain's impulse
//    response in the band peaks where the segment lies (the delay), its
//    sign the polarity. Segment 0 also gives the clock: the responses to
//    its two halves lie apart by the clock's drift over half a period,
//    which a few rounds bring below 0.001 ppm for a full-band recording.
//    Every later segment is located on its own, near where segment 0 and
//    the clock put it.
// 4. Per segment: the noise in the band in three blocks of the silence
//    (0.25 to 0.95 s after the end, the first blocks left out while the
//    chain's decay still falls in them); the level, the band's energy
//    against the file's, from the fold of the segment up to where the
//    noise's window starts, and the energy outside the band; clipping and
//    DC in the recording's own frames.
// 5. --exact compares every sample, from the delay on, with the file's;
//    --response averages the chain's response over the periods of a loop
//    of segment 0 after the first, each aligned on its own peak.
#include "measure.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "band_series.h"
#include "pink_spectrum.h"
#include "real_fft.h"
#include "resampler.h"
#include "segment_render.h"
#include "signal_constants.h"
#include "wave_reader.h"

namespace {

constexpr std::int32_t N = FFT_SIZE;
constexpr std::int32_t HALF_N = N / 2;
constexpr std::int64_t PERIOD = FFT_SIZE + SILENCE_SAMPLES;   // 568388: a segment and its silence
constexpr double PI = 3.141592653589793;

// The window of a segment, in samples of the file's clock from its start.
constexpr std::int32_t PRE = 4096;                 // before the segment
constexpr std::int32_t FOLD_END = N + 11025;       // the fold that locates takes 0.25 s of the silence
constexpr std::int32_t NOISE_START = N + 11025;    // the noise's blocks: 0.25 s ..
constexpr std::int32_t NOISE_BLOCK = 10290;        // .. three of 0.233 s ..
constexpr std::int32_t NOISE_BLOCKS = 3;
constexpr std::int32_t NOISE_END = NOISE_START + NOISE_BLOCKS * NOISE_BLOCK;   // .. to 0.95 s
constexpr std::int32_t WINDOW = PRE + NOISE_END;
// How far a segment may lie from where it is expected and still be read
// from the frames held for it.
constexpr std::int32_t MARGIN = 4096;
constexpr std::int32_t MAX_SHIFT = 2048;
// The clock's range: 1000 ppm either way.
constexpr double MAX_CLOCK = 1e-3;

// A segment is there when the file explains this share of the recording's
// energy in its band, in groups of bins this wide.
constexpr double MATCH_SHARE = 0.5;
constexpr std::int32_t COHERENCE_GROUP = 16;
// A channel carries the file when its coarse correlation reaches this; the
// first lag within COARSE_FIRST of the best is taken, its peak sought over
// the boxes that follow it.
constexpr double COARSE_MATCH = 0.2;
constexpr double COARSE_FIRST = 0.8;
constexpr std::int32_t COARSE_PEAK_WIDTH = 64;
// A band's segment is found by the coarse pass when its correlation lies
// this many times its spread under noise above zero.
constexpr double COARSE_BAND_SPREADS = 6.0;
// Where the recording starts after segment 0, the segments up to this one
// (1 kHz) take the clock again, each from where the last put it.
constexpr int CLOCK_SEGMENT = 18;
// A decay still falls when a block holds twice the noise of those after it.
constexpr double DECAY_RATIO = 2.0;
// Regularisation of the division by the file's spectrum, against the band's
// mean: small bins of the file are not blown up into the response.
constexpr double REGULARISATION = 0.05;
// A clock is the file's own when its drift over a segment turns the phase
// of the recording's bins by less than this (radians): for a full-band
// recording, a drift of 0.016 samples.
constexpr double SAME_CLOCK_TURN = 0.03;

// The coarse pass.
constexpr double COARSE_SECONDS = 43.0;
constexpr std::int32_t DEC_LENGTH = 1 << 18;
constexpr std::int32_t REF_LENGTH = 1 << 15;
constexpr int MAX_CHANNELS = 8;

// 578471 file samples' worth (a segment's window and its margins) at
// 192 kHz and a clock 1000 ppm fast, with the kernel.
constexpr long MAX_RATE = 192000;
constexpr std::int64_t REC_CAPACITY = 2600000;
constexpr std::int32_t DECODE_FRAMES = 16384;

enum Stage { STAGE_IDLE, STAGE_COARSE, STAGE_FINE, STAGE_DONE };

// The storage, about 80 MB. A page is touched only when used: a 48 kHz
// recording uses a quarter of `rec`, a stereo one a quarter of `dec`, and
// only a response the response's sums.
alignas(64) Spectrum master;     // the file's master spectrum
alignas(64) Spectrum spectrum;   // the transform being worked on
alignas(64) Spectrum scratch;    // a second one: the chain's response
SineTable sine_table;
ThirdOctaveBand bands[BAND_COUNT];
double window[WINDOW];           // the segment's window on the file's clock
double rec[REC_CAPACITY];        // the measured channel's frames, from frame rec_base
double group_coherence[BIN_COUNT / COHERENCE_GROUP + 1];
float dec[MAX_CHANNELS][DEC_LENGTH];   // the coarse pass's boxes: a correlation needs no more
double decoded[DECODE_FRAMES];
// The file's segment being measured, rendered as pinkgen renders it: its
// samples, and their transform (the reference that the recording's is
// held against). Between segments, the clock's search borrows the
// transform's storage.
alignas(64) Spectrum file_segment;
SampleBuffer file_samples;
int file_segment_of = -1;
// The clock's search: the two halves of segment 0, transformed.
alignas(64) Spectrum half_reference[2];
// The response: sums over the periods.
double response_sum[2 * (BIN_COUNT + 1)];
double response_power[BIN_COUNT + 1];

struct ExactTotals {
    std::uint64_t compared;
    std::int64_t first_difference;   // file sample, -1 while none
    std::int64_t truncated_at;       // file sample, -1 while the recording covers the file
    double sum_s, sum_v, sum_ss, sum_sv, sum_vv, max_abs_diff;
};

struct State {
    WaveFormat format;
    MeasureOptions options;
    int stage;
    std::uint64_t frames;          // in the recording (less, once measure_end says so)
    std::uint64_t next_frame;      // the next frame the host feeds
    std::uint64_t range_end;
    double rho;                    // the header's frames per sample of the file
    // Coarse.
    std::int32_t box;              // frames per box
    std::int32_t box_fill;
    double box_sum[MAX_CHANNELS];
    std::int32_t dec_count;
    // Fine.
    int channel;                   // 0-based
    double step;                   // frames of the recording per sample of the file
    int integral;                  // step 1 and whole positions: no interpolation
    std::int32_t half;             // the kernel's
    double p0;                     // where segment 0 (or the first period) starts
    int first_unit;                // the first segment that the recording holds (the clock's)
    int anchor_unit;               // past segment 0: the last segment found, and where it starts
    double anchor_position;
    std::int64_t rec_base;
    std::int64_t rec_count;
    int unit;                      // the next segment (or period) to analyse
    double full_scale_pos;         // the largest sample value, for clipping
    ExactTotals exact;
    MeasureResult result;
};
State st;

double rate()
{
    return static_cast<double>(st.format.sample_rate);
}

double power_db(double ratio)
{
    return 10.0 * std::log10(ratio);
}

// The band of segment s in bins.
void segment_bins(int s, std::int32_t* first, std::int32_t* last)
{
    if (s == 0) {
        *first = 1;
        *last = BIN_COUNT;
    } else {
        *first = bands[s - 1].first_bin;
        *last = bands[s - 1].last_bin;
    }
}

// The gain pinkgen applies to segment s, over full scale: that of the
// band's time signal, whose energy is the spectrum's by Parseval (the
// forward transform is scaled by 2/n: a bin of magnitude A is a sinusoid of
// amplitude A).
double segment_scale(int s)
{
    std::int32_t first = 0;
    std::int32_t last = 0;
    segment_bins(s, &first, &last);
    double sum = 0.0;
    for (std::int32_t k = first; k <= last; ++k) {
        const double re = master[2 * k];
        const double im = master[2 * k + 1];
        sum += (k == BIN_COUNT ? 0.5 : 1.0) * (re * re + im * im);
    }
    // In units of full scale, as the reader gives the recording.
    return segment_gain(sum * HALF_N) / 32768.0;
}

double band_energy(const double* y, std::int32_t first, std::int32_t last)
{
    double sum = 0.0;
    for (std::int32_t k = first; k <= last; ++k)
        sum += y[2 * k] * y[2 * k] + y[2 * k + 1] * y[2 * k + 1];
    return sum;
}

std::int64_t floor_frame(double x)
{
    return static_cast<std::int64_t>(std::floor(x));
}

// The frames that the window of a unit starting at p reads, and the last
// one (exclusive) that its analysis needs: `after` samples of the file's clock.
std::int64_t unit_first_frame(double p)
{
    return floor_frame(p - (PRE + MARGIN) * st.step) - st.half - 2;
}
std::int64_t unit_end_frame(double p, std::int32_t after)
{
    return floor_frame(p + (after + MARGIN) * st.step) + st.half + 3;
}

// window[i] = the recording at file sample n = from + i of a unit that
// starts at p, for i < count. Frames outside the recording read as 0.
void fill_window(double p, std::int32_t from, std::int32_t count, double* out)
{
    if (st.integral) {
        const std::int64_t start = static_cast<std::int64_t>(p) + from - st.rec_base;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int64_t j = start + i;
            out[i] = j >= 0 && j < st.rec_count ? rec[j] : 0.0;
        }
        return;
    }
    // The response's weak bins need the interpolation's finer form.
    resample(rec, st.rec_base, p + from * st.step, st.step, count, out, st.options.mode == MEASURE_RESPONSE);
}

// spectrum = the transform of x[0 .. count), x[i] standing at sample
// i - origin of the period (zero where nothing stands), folded onto one
// period where it is longer.
void transform_fold(const double* x, std::int32_t count, std::int32_t origin)
{
    std::fill(spectrum, spectrum + SPECTRUM_LENGTH, 0.0);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t n = (i - origin) % N;
        if (n < 0)
            n += N;
        spectrum[n] += x[i];
    }
    real_fft(spectrum, FFT_LOG2_SIZE, sine_table, 0);
}

// How much of the recording's energy in bins first .. last the file
// explains: each group of COHERENCE_GROUP bins' coherence between the
// recording's transform y and the file's (scale * x), weighted by the
// recording's energy there. Over a group the chain's response barely turns
// (the delay that is left is far below N / COHERENCE_GROUP samples), so a
// chain that passes the file gives near 1 wherever the file dominates, and
// noise, silence or another file about 1 / COHERENCE_GROUP. Leaves each
// group's coherence in group_coherence.
double coherent_share(const double* y, const double* x, double scale, std::int32_t first, std::int32_t last)
{
    double explained = 0.0;
    double total = 0.0;
    for (std::int32_t start = first, g = 0; start <= last; start += COHERENCE_GROUP, ++g) {
        const std::int32_t end = std::min(last, start + COHERENCE_GROUP - 1);
        double cross_re = 0.0, cross_im = 0.0, yy = 0.0, xx = 0.0;
        for (std::int32_t k = start; k <= end; ++k) {
            const double xr = scale * x[2 * k];
            const double xi = scale * x[2 * k + 1];
            const double yr = y[2 * k];
            const double yi = y[2 * k + 1];
            cross_re += yr * xr + yi * xi;
            cross_im += yi * xr - yr * xi;
            yy += yr * yr + yi * yi;
            xx += xr * xr + xi * xi;
        }
        const double c = yy > 0.0 && xx > 0.0 ? (cross_re * cross_re + cross_im * cross_im) / (yy * xx) : 0.0;
        group_coherence[g] = c;
        explained += c * yy;
        total += yy;
    }
    return total > 0.0 ? explained / total : 0.0;
}

// out = the chain's response in bins first .. last from the recording's
// transform y and the file's, scale * x: y X* / (|X|^2 + reg), each group of
// bins weighted by its coherence, in the frequency view, zero elsewhere. The
// regularisation, against the band's mean of |X|^2 k, keeps the file's weak
// bins from blowing up the noise; the weights keep out the bins where the
// recording holds noise rather than the file (a band-pass chain's stop
// bands). Returns coherent_share.
double response_spectrum(const double* y, const double* x, double scale, std::int32_t first, std::int32_t last,
                         double* out)
{
    const double share = coherent_share(y, x, scale, first, last);
    double mean_k_power = 0.0;
    for (std::int32_t k = first; k <= last; ++k)
        mean_k_power += (x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1]) * k;
    mean_k_power = mean_k_power * scale * scale / (last - first + 1);
    std::fill(out, out + SPECTRUM_LENGTH, 0.0);
    for (std::int32_t k = first; k <= last; ++k) {
        const double xr = scale * x[2 * k];
        const double xi = scale * x[2 * k + 1];
        const double yr = y[2 * k];
        const double yi = y[2 * k + 1];
        const double weight = group_coherence[(k - first) / COHERENCE_GROUP];
        const double denominator = (xr * xr + xi * xi + REGULARISATION * mean_k_power / k) / weight;
        out[2 * k] = weight > 0.0 ? (yr * xr + yi * xi) / denominator : 0.0;
        out[2 * k + 1] = weight > 0.0 ? (yi * xr - yr * xi) / denominator : 0.0;
    }
    // The Nyquist bin's phase is not a real signal's.
    out[2 * BIN_COUNT] = 0.0;
    out[2 * BIN_COUNT + 1] = 0.0;
    return share;
}

struct Peak {
    std::int32_t lag;   // -N/2 .. N/2 - 1
    double value;       // signed
    double share;       // the coherent share of the recording's energy (coherent_share)
};

// The response's largest magnitude, in the time view.
Peak find_peak(const double* h, double share)
{
    std::int32_t best = 0;
    double best_abs = -1.0;
    for (std::int32_t n = 0; n < N; ++n) {
        const double a = std::fabs(h[n]);
        if (a > best_abs) {
            best_abs = a;
            best = n;
        }
    }
    return Peak{best < HALF_N ? best : best - N, h[best], share};
}

// sin and cos of 2 pi j / N from the transform's quarter-period table.
void unit_root(std::int64_t j, double* c, double* s)
{
    j %= N;
    if (j < 0)
        j += N;
    const std::int32_t quarter = N / 4;
    const std::int32_t q = static_cast<std::int32_t>(j / quarter);
    const std::int32_t r = static_cast<std::int32_t>(j % quarter);
    const double sr = sine_table[r];
    const double cr = sine_table[quarter - r];
    switch (q) {
    case 0: *c = cr; *s = sr; break;
    case 1: *c = -sr; *s = cr; break;
    case 2: *c = -cr; *s = -sr; break;
    default: *c = sr; *s = -cr; break;
    }
}

// The response's peak between samples: Newton's method on the derivative of
// the band-limited response sum_k Re(W_k e^(i 2 pi k t / N)), from the
// whole lag t0. `w` is the response in the frequency view (bins first .. last).
double refine_peak(const double* w, std::int32_t first, std::int32_t last, std::int32_t t0)
{
    double u = 0.0;
    for (int iteration = 0; iteration < 6; ++iteration) {
        double d1 = 0.0;
        double d2 = 0.0;
        double rot_c = std::cos(2.0 * PI * first * u / N);
        double rot_s = std::sin(2.0 * PI * first * u / N);
        const double step_c = std::cos(2.0 * PI * u / N);
        const double step_s = std::sin(2.0 * PI * u / N);
        for (std::int32_t k = first; k <= last; ++k) {
            double bc = 0.0;
            double bs = 0.0;
            unit_root(static_cast<std::int64_t>(k) * t0, &bc, &bs);
            const double ec = bc * rot_c - bs * rot_s;
            const double es = bc * rot_s + bs * rot_c;
            const double re = w[2 * k] * ec - w[2 * k + 1] * es;
            const double im = w[2 * k] * es + w[2 * k + 1] * ec;
            const double omega = 2.0 * PI * k / N;
            d1 -= omega * im;
            d2 -= omega * omega * re;
            const double next_c = rot_c * step_c - rot_s * step_s;
            rot_s = rot_c * step_s + rot_s * step_c;
            rot_c = next_c;
        }
        if (d2 == 0.0)
            break;
        double delta = -d1 / d2;
        delta = std::max(-0.5, std::min(0.5, delta));
        u += delta;
        if (std::fabs(delta) < 1e-7)
            break;
    }
    return t0 + u;
}

// Where the chain's response to the reference x (bins first .. last) peaks
// in the recording's transform `y`, between samples; leaves scratch
// holding the response in the frequency view.
double located_offset(const double* y, const double* x, double scale, std::int32_t first, std::int32_t last,
                      Peak* peak_out)
{
    const double share = response_spectrum(y, x, scale, first, last, scratch);
    real_fft(scratch, FFT_LOG2_SIZE, sine_table, 1);
    const Peak peak = find_peak(scratch, share);
    *peak_out = peak;
    response_spectrum(y, x, scale, first, last, scratch);
    return refine_peak(scratch, first, std::min(last, BIN_COUNT - 1), peak.lag);
}

const double* file_reference(int s);

// The two halves of segment s of the file, transformed on their own:
// segment 0's from the master spectrum, a band's from its samples.
void build_half_references(int s)
{
    double scale = 1.0 / 32768.0;
    if (s == 0) {
        std::copy(master, master + SPECTRUM_LENGTH, file_segment);
        real_fft(file_segment, FFT_LOG2_SIZE, sine_table, 1);
        scale = segment_scale(0);
    } else {
        file_reference(s);
    }
    file_segment_of = -1;
    for (int h = 0; h < 2; ++h) {
        double* half = half_reference[h];
        std::fill(half, half + SPECTRUM_LENGTH, 0.0);
        for (std::int32_t i = h * HALF_N; i < (h + 1) * HALF_N; ++i)
            half[i] = scale * (s == 0 ? file_segment[i] : static_cast<double>(file_samples[i]));
        real_fft(half, FFT_LOG2_SIZE, sine_table, 0);
    }
}

// The clock, from the unit that starts near p (segment 0, or a period of the
// loop): the responses of its two halves peak apart by the drift over half a
// period. Updates p and the step; returns 0, or -1 when the halves do not
// match.
// The drift between two responses of the same chain, w_b against w_a, in
// samples, from the slope of the phase of w_b conj(w_a), fitted through 0
// and weighted by its magnitude, over bins 1 .. top: the chain's own phase
// cancels. Valid while the drift turns bin `top` by less than half a turn.
struct Drift {
    double samples;
    double bin;   // the bin that the fit leans on, sqrt(sum m k^2 / sum m)
};
Drift phase_drift(const double* w_a, const double* w_b, std::int32_t top)
{
    double slope = 0.0;
    double weight = 0.0;
    double magnitudes = 0.0;
    for (std::int32_t k = 1; k <= top; ++k) {
        const double re = w_b[2 * k] * w_a[2 * k] + w_b[2 * k + 1] * w_a[2 * k + 1];
        const double im = w_b[2 * k + 1] * w_a[2 * k] - w_b[2 * k] * w_a[2 * k + 1];
        const double magnitude = std::sqrt(re * re + im * im);
        if (magnitude == 0.0)
            continue;
        const double kk = static_cast<double>(k);
        slope += magnitude * kk * std::atan2(im, re);
        weight += magnitude * kk * kk;
        magnitudes += magnitude;
    }
    if (!(weight > 0.0))
        return Drift{0.0, 1.0};
    return Drift{-(N / (2.0 * PI)) * slope / weight, std::sqrt(weight / magnitudes)};
}

// The clock, from the unit u that starts near p (the first segment that
// the recording holds, or a period of the loop): the chain's responses to
// the unit's two halves lie apart by the clock's drift over half a period,
// found from their peaks while it is a sample or more, then from the slope
// of their phase difference. Updates p and the step; returns 0, or -1 when
// the halves do not match.
int find_clock(int u, double* p)
{
    build_half_references(st.options.mode == MEASURE_RESPONSE ? 0 : u);
    const double start = *p;
    double share = 0.0;
    for (int round = 0; round < 12; ++round) {
        double t[2] = {0.0, 0.0};
        share = 1.0;
        for (int h = 0; h < 2; ++h) {
            fill_window(*p, h * HALF_N, HALF_N, window);
            transform_fold(window, HALF_N, -h * HALF_N);
            Peak peak{};
            t[h] = located_offset(spectrum, half_reference[h], 1.0, 1, BIN_COUNT, &peak);
            share = std::min(share, peak.share);
            if (h == 0)
                std::copy(scratch, scratch + SPECTRUM_LENGTH, file_segment);
        }
        // The peaks' distance, good to a few samples where the band is
        // narrow, says how far up the phase can be followed without a turn.
        const double apart_peaks = std::fabs(t[1] - t[0]) + 4.0;
        const std::int32_t top = std::min<std::int32_t>(BIN_COUNT - 1, static_cast<std::int32_t>(N / (4.0 * apart_peaks)));
        const Drift apart = phase_drift(file_segment, scratch, top);
        const double drift = apart.samples / HALF_N;       // file samples per file sample
        const double offset = t[0] - drift * (N / 4);      // at the unit's start
        if (st.integral) {
            // The file's own clock, when the drift over a whole segment
            // turns the bins that the recording holds by less than
            // SAME_CLOCK_TURN: it would change nothing measured, and a
            // narrow band's recording cannot place it closer.
            if (std::fabs(2.0 * PI * apart.bin * drift) < SAME_CLOCK_TURN) {
                *p += std::round(offset);
                break;
            }
            st.integral = 0;
            resampler_setup(st.step);
        }
        *p += offset * st.step;
        st.step *= 1.0 + drift;
        // Only as far as the frames held for the unit reach, and only
        // within the clock's range.
        if (std::fabs(*p - start) > MAX_SHIFT * st.step || std::fabs(st.step / st.rho - 1.0) > MAX_CLOCK)
            return -1;
        if (std::fabs(drift) < 1e-9 && std::fabs(offset) < 0.01)
            break;
    }
    // The halves match once the clock is found; while it was off by
    // hundreds of ppm they need not have.
    return share >= MATCH_SHARE ? 0 : -1;
}

// --- the coarse pass ---

void coarse_feed(const unsigned char* bytes, std::size_t frames)
{
    const int channels = st.format.channels;
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t piece = std::min<std::size_t>(frames - done, DECODE_FRAMES);
        const unsigned char* at = bytes + done * static_cast<std::size_t>(st.format.block_align);
        for (int c = 0; c < channels; ++c) {
            wave_decode_channel(&st.format, at, piece, c, decoded);
            std::int32_t fill = st.box_fill;
            std::int32_t count = st.dec_count;
            double sum = st.box_sum[c];
            for (std::size_t i = 0; i < piece && count < DEC_LENGTH; ++i) {
                sum += decoded[i];
                if (++fill == st.box) {
                    dec[c][count++] = static_cast<float>(sum);
                    sum = 0.0;
                    fill = 0;
                }
            }
            st.box_sum[c] = sum;
            if (c == channels - 1) {
                st.box_fill = fill;
                st.dec_count = count;
            }
        }
        done += piece;
    }
}

struct CoarseMatch {
    double correlation;
    std::int32_t lag;
};

// The first REF_LENGTH boxes of segment s as the recording's boxes would
// hold them, transformed, in scratch. Segment 0's reference keeps to the
// bins below the boxes' own band; a band's takes all of its bins, those
// above folded down as the boxes fold them.
void coarse_reference(int s, std::int32_t ref_length)
{
    const double fs = static_cast<double>(rate());
    const double box = st.box;
    const double scale = segment_scale(s);
    std::int32_t first = 1;
    std::int32_t top = std::min<std::int32_t>(BIN_COUNT, static_cast<std::int32_t>(0.45 * fs / box / BIN_WIDTH_HZ));
    if (s > 0)
        segment_bins(s, &first, &top);
    std::fill(spectrum, spectrum + SPECTRUM_LENGTH, 0.0);
    for (std::int32_t k = first; k <= top; ++k) {
        const double x = PI * k * BIN_WIDTH_HZ / fs;
        const double response = std::sin(x * box) / (box * std::sin(x));
        spectrum[2 * k] = scale * response * master[2 * k];
        spectrum[2 * k + 1] = scale * response * master[2 * k + 1];
    }
    real_fft(spectrum, FFT_LOG2_SIZE, sine_table, 1);
    std::fill(scratch, scratch + SPECTRUM_LENGTH, 0.0);
    for (std::int32_t j = 0; j < ref_length; ++j) {
        const double x = (j * box + 0.5 * (box - 1.0)) / st.rho;
        const std::int32_t i = static_cast<std::int32_t>(x);
        const double f = x - i;
        scratch[j] = (1.0 - f) * spectrum[i % N] + f * spectrum[(i + 1) % N];
    }
    real_fft(scratch, FFT_LOG2_SIZE, sine_table, 0);
}

CoarseMatch coarse_channel(int c, std::int32_t ref_length, double ref_energy, bool first_of_loop)
{
    std::fill(spectrum, spectrum + SPECTRUM_LENGTH, 0.0);
    std::copy(dec[c], dec[c] + st.dec_count, spectrum);
    real_fft(spectrum, FFT_LOG2_SIZE, sine_table, 0);
    for (std::int32_t k = 0; k <= BIN_COUNT; ++k) {
        const double yr = spectrum[2 * k];
        const double yi = spectrum[2 * k + 1];
        const double xr = scratch[2 * k];
        const double xi = scratch[2 * k + 1];
        spectrum[2 * k] = yr * xr + yi * xi;
        spectrum[2 * k + 1] = yi * xr - yr * xi;
    }
    spectrum[2 * BIN_COUNT + 1] = 0.0;
    real_fft(spectrum, FFT_LOG2_SIZE, sine_table, 1);
    // The boxes' energy under the reference at each lag, by a running sum.
    double energy = 0.0;
    for (std::int32_t j = 0; j < ref_length; ++j)
        energy += static_cast<double>(dec[c][j]) * dec[c][j];
    // The normalised correlation at each lag, kept in the transform's
    // storage in place of the raw one.
    const std::int32_t lags = st.dec_count - ref_length + 1;
    CoarseMatch best{0.0, 0};
    for (std::int32_t lag = 0; lag < lags; ++lag) {
        if (lag > 0) {
            const double out = dec[c][lag - 1];
            const double in = dec[c][lag + ref_length - 1];
            energy += in * in - out * out;
        }
        const double r = energy > 0.0 ? spectrum[lag] * HALF_N / std::sqrt(energy * ref_energy) : 0.0;
        spectrum[lag] = r;
        if (std::fabs(r) > std::fabs(best.correlation))
            best = CoarseMatch{r, lag};
    }
    // The first match nearly as good as the best: a loop of segment 0 holds
    // it again every period, and the first period is where the file starts.
    // (A band's correlation rings at the band's frequency: there the best.)
    for (std::int32_t lag = 0; first_of_loop && lag < best.lag; ++lag) {
        if (std::fabs(spectrum[lag]) >= COARSE_FIRST * std::fabs(best.correlation)) {
            CoarseMatch first{spectrum[lag], lag};
            for (std::int32_t near = lag; near < std::min(lags, lag + COARSE_PEAK_WIDTH); ++near)
                if (std::fabs(spectrum[near]) > std::fabs(first.correlation))
                    first = CoarseMatch{spectrum[near], near};
            return first;
        }
    }
    return best;
}

void finish_fine();
void start_fine();
double unit_start(int u);
bool refines_clock(int u);

void coarse_analyse()
{
    MeasureResult& r = st.result;
    const std::int32_t ref_length = std::min<std::int32_t>(REF_LENGTH, st.dec_count / 2);
    if (ref_length < 1024) {
        r.outcome = MEASURE_NOT_FOUND;
        std::snprintf(r.reason, sizeof r.reason, "the recording is too short to hold the file (%.3f s)",
                      static_cast<double>(st.frames) / rate());
        st.stage = STAGE_DONE;
        return;
    }
    // Segment 0 first; where the recording does not hold its start (the
    // playback started late, the recording was cut at the front), each later
    // segment in turn, until one is found. The bands are disjoint, so a
    // band's reference matches its own segment only. A loop is of segment 0.
    CoarseMatch matches[MAX_CHANNELS] = {};
    CoarseMatch first_matches[MAX_CHANNELS] = {};
    int best = 0;
    int found_segment = 0;
    const int wanted = st.options.channel - 1;
    const int segments = st.options.mode == MEASURE_RESPONSE ? 1 : SEGMENT_COUNT;
    for (int s = 0; s < segments; ++s) {
        coarse_reference(s, ref_length);
        // The reference's energy, from its transform by Parseval.
        double ref_energy = 0.0;
        for (std::int32_t k = 0; k <= BIN_COUNT; ++k) {
            const double w = (k == 0 || k == BIN_COUNT) ? 0.5 : 1.0;
            ref_energy += w * (scratch[2 * k] * scratch[2 * k] + scratch[2 * k + 1] * scratch[2 * k + 1]);
        }
        ref_energy *= HALF_N;
        if (!(ref_energy > 0.0))
            continue;
        // A band's correlation with noise spreads by about 1 / sqrt(2 B T)
        // (B its width, T the reference's length): a narrow band must match
        // well beyond that, which a chance match over 43 s does not.
        double threshold = COARSE_MATCH;
        if (s > 0) {
            std::int32_t first = 0;
            std::int32_t last = 0;
            segment_bins(s, &first, &last);
            const double freedom = 2.0 * (last - first + 1) * BIN_WIDTH_HZ * ref_length * st.box / rate();
            threshold = std::max(threshold, COARSE_BAND_SPREADS / std::sqrt(freedom));
        }
        unsigned carrying = 0;
        for (int c = 0; c < st.format.channels; ++c) {
            matches[c] = coarse_channel(c, ref_length, ref_energy, s == 0);
            if (std::fabs(matches[c].correlation) >= threshold)
                carrying |= 1u << c;
            if (s == 0 && std::fabs(matches[c].correlation) > std::fabs(matches[best].correlation))
                best = c;
        }
        if (s == 0)
            std::copy(matches, matches + MAX_CHANNELS, first_matches);
        found_segment = s;
        r.carrying = carrying;
        if (wanted >= 0 ? (carrying & (1u << wanted)) != 0 : carrying != 0)
            break;
    }
    // The best match, for the report where there is none, is segment 0's.
    r.best_match = first_matches[best].correlation;
    r.best_match_s = static_cast<double>(first_matches[best].lag) * st.box / rate();
    int chosen = -1;
    if (st.options.channel > 0) {
        chosen = st.options.channel - 1;
        if (!(r.carrying & (1u << chosen))) {
            r.outcome = MEASURE_NOT_FOUND;
            std::snprintf(r.reason, sizeof r.reason,
                          "no trace of the file in channel %d (its best match: correlation %.3f at %.3f s)",
                          st.options.channel, first_matches[chosen].correlation,
                          static_cast<double>(first_matches[chosen].lag) * st.box / rate());
            st.stage = STAGE_DONE;
            return;
        }
    } else {
        for (int c = 0; c < st.format.channels && chosen < 0; ++c)
            if (r.carrying & (1u << c))
                chosen = c;
    }
    if (chosen < 0) {
        r.outcome = MEASURE_NOT_FOUND;
        std::snprintf(r.reason, sizeof r.reason,
                      "no trace of the file in the recording (its best match: correlation %.3f at %.3f s in channel %d)",
                      r.best_match, r.best_match_s, best + 1);
        st.stage = STAGE_DONE;
        return;
    }
    st.channel = chosen;
    r.channel = chosen + 1;
    // Segment 0's start, before the recording where it holds a later
    // segment first.
    st.first_unit = found_segment;
    st.p0 = static_cast<double>(matches[chosen].lag) * st.box - static_cast<double>(found_segment) * PERIOD * st.rho;
    start_fine();
}

// --- the fine pass ---

void start_fine()
{
    st.step = st.rho;
    st.integral = st.format.sample_rate == SAMPLE_RATE;
    st.half = st.integral ? resampler_half(st.step) : resampler_setup(st.step);
    if (st.integral)
        st.p0 = std::round(st.p0);
    const std::int64_t first = unit_first_frame(unit_start(st.first_unit));
    st.rec_base = first;
    st.rec_count = 0;
    if (first < 0) {
        st.rec_count = std::min<std::int64_t>(-first, REC_CAPACITY);
        std::fill(rec, rec + st.rec_count, 0.0);
    }
    st.next_frame = first > 0 ? static_cast<std::uint64_t>(first) : 0;
    st.range_end = st.frames;
    st.unit = st.first_unit;
    st.stage = STAGE_FINE;
    st.exact.first_difference = -1;
    st.exact.truncated_at = -1;
}

double unit_start(int u)
{
    if (st.options.mode == MEASURE_RESPONSE)
        return st.p0 + static_cast<double>(u) * N * st.step;
    return st.p0 + static_cast<double>(u) * PERIOD * st.step;
}

std::int32_t unit_after()
{
    return st.options.mode == MEASURE_RESPONSE ? N : NOISE_END;
}

int unit_count()
{
    return st.options.mode == MEASURE_RESPONSE ? std::numeric_limits<int>::max() : SEGMENT_COUNT;
}

// The recording holds the unit, to the sample after `after`, with the
// interpolation's taps.
bool unit_covered(double p, std::int32_t after)
{
    const std::int64_t kernel = st.integral ? 0 : st.half;
    return floor_frame(p + after * st.step) + kernel <= static_cast<std::int64_t>(st.frames);
}

// The transform of the file's segment s, in units of full scale, as the
// recording's: its samples rendered as pinkgen renders them (truncated to
// 16 bits, which takes 0.0008 dB off each band), then transformed.
const double* file_reference(int s)
{
    if (file_segment_of == s)
        return file_segment;
    std::copy(master, master + SPECTRUM_LENGTH, file_segment);
    if (s == 0) {
        render_segment(file_segment, file_samples, sine_table);
    } else {
        limit_to_band(master, file_segment, bands[s - 1]);
        // The file's own band plan lies within the spectrum, so the band
        // always renders; only bins outside it would be refused.
        SegmentStats stats;
        [[maybe_unused]] const int rendered = render_band_segment(file_segment, file_samples, sine_table,
                                                                  bands[s - 1].first_bin, bands[s - 1].last_bin, &stats);
        assert(rendered == 0);
    }
    for (std::int32_t i = 0; i < FFT_SIZE; ++i)
        file_segment[i] = file_samples[i] / 32768.0;
    real_fft(file_segment, FFT_LOG2_SIZE, sine_table, 0);
    file_segment_of = s;
    return file_segment;
}

// Compares segment s and its silence with the recording from p, as far as
// the recording goes.
void exact_compare(int s, double p)
{
    ExactTotals& e = st.exact;
    if (e.truncated_at >= 0)
        return;
    file_reference(s);
    const std::int64_t start = static_cast<std::int64_t>(p);
    for (std::int64_t i = 0; i < PERIOD; ++i) {
        const std::int64_t frame = start + i;
        const std::int64_t file_sample = s * PERIOD + i;
        if (frame >= static_cast<std::int64_t>(st.frames)) {
            e.truncated_at = file_sample;
            return;
        }
        const std::int64_t j = frame - st.rec_base;
        const double v = j >= 0 && j < st.rec_count ? rec[j] : 0.0;
        const double x = i < FFT_SIZE ? file_samples[i] / 32768.0 : 0.0;
        if (v != x && e.first_difference < 0)
            e.first_difference = file_sample;
        e.compared += 1;
        e.sum_s += x;
        e.sum_v += v;
        e.sum_ss += x * x;
        e.sum_sv += x * v;
        e.sum_vv += v * v;
        e.max_abs_diff = std::max(e.max_abs_diff, std::fabs(v - x));
    }
}

void analyse_segment(int s)
{
    MeasureSegment& seg = st.result.segments[s];
    double p = unit_start(s);
    std::int32_t first = 0;
    std::int32_t last = 0;
    segment_bins(s, &first, &last);
    const double* x = file_reference(s);
    const double reference = band_energy(x, first, last);
    Peak peak{};
    for (int attempt = 0; attempt < 2; ++attempt) {
        fill_window(p, -PRE, WINDOW, window);
        transform_fold(window, PRE + FOLD_END, PRE);
        const double share = response_spectrum(spectrum, x, 1.0, first, last, scratch);
        real_fft(scratch, FFT_LOG2_SIZE, sine_table, 1);
        peak = find_peak(scratch, share);
        if (std::abs(peak.lag) <= 64 || std::abs(peak.lag) > MAX_SHIFT || attempt == 1)
            break;
        p += peak.lag * st.step;
        if (st.integral)
            p = std::round(p);
    }
    seg.covered = 1;
    seg.match = peak.share;
    seg.found = peak.share >= MATCH_SHARE;
    seg.position = p + peak.lag * st.step;
    if (s == st.first_unit || (seg.found && refines_clock(s)))
        st.result.polarity = peak.value < 0.0 ? -1 : 1;

    // The noise: the band's energy in each block of the silence, Hann
    // windowed, as it would be over a whole segment.
    double block_noise[NOISE_BLOCKS];
    double window_power = 0.0;
    for (std::int32_t i = 0; i < NOISE_BLOCK; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * PI * (i + 0.5) / NOISE_BLOCK);
        window_power += w * w;
    }
    for (int b = 0; b < NOISE_BLOCKS; ++b) {
        std::fill(spectrum, spectrum + SPECTRUM_LENGTH, 0.0);
        const double* silence = window + PRE + NOISE_START + b * NOISE_BLOCK;
        for (std::int32_t i = 0; i < NOISE_BLOCK; ++i)
            spectrum[i] = silence[i] * (0.5 - 0.5 * std::cos(2.0 * PI * (i + 0.5) / NOISE_BLOCK));
        real_fft(spectrum, FFT_LOG2_SIZE, sine_table, 0);
        block_noise[b] = N * band_energy(spectrum, first, last) / (window_power * reference);
    }
    // A block's estimate has about 2 B T degrees of freedom (B the band's
    // width, T the block's effective length): in the low bands a few, so a
    // block must stand out by more than chance to count as the decay's.
    const double freedom = 2.0 * std::max(1.0, (last - first + 1) * BIN_WIDTH_HZ * NOISE_BLOCK / SAMPLE_RATE * 0.67);
    const double decay_ratio = std::max(DECAY_RATIO, 1.0 + 3.0 * std::sqrt(2.0 / freedom));
    int gate = 0;
    while (gate < NOISE_BLOCKS - 1) {
        double later = 0.0;
        for (int b = gate + 1; b < NOISE_BLOCKS; ++b)
            later += block_noise[b];
        later /= NOISE_BLOCKS - 1 - gate;
        if (!(block_noise[gate] > decay_ratio * later))
            break;
        ++gate;
    }
    double noise = 0.0;
    for (int b = gate; b < NOISE_BLOCKS; ++b)
        noise += block_noise[b];
    noise /= NOISE_BLOCKS - gate;
    seg.noise_db = power_db(noise);
    seg.snr_db = seg.level_db - seg.noise_db;
    seg.gate_start_s = static_cast<double>(NOISE_START - N + gate * NOISE_BLOCK) / SAMPLE_RATE;


    // The level, from the fold of the segment with its decay, up to where
    // the noise's window starts.
    transform_fold(window, PRE + NOISE_START + gate * NOISE_BLOCK, PRE);
    const double in_band = band_energy(spectrum, first, last);
    seg.level_db = power_db(in_band / reference);
    if (s == 0) {
        seg.outside_db = std::numeric_limits<double>::quiet_NaN();
    } else {
        const double all = band_energy(spectrum, 1, BIN_COUNT);
        seg.outside_db = power_db((all - in_band) / in_band);
    }

    // Clipping and DC, in the recording's own frames while the segment plays.
    const std::int64_t from = static_cast<std::int64_t>(std::ceil(seg.position)) - st.rec_base;
    const std::int64_t to = static_cast<std::int64_t>(std::ceil(seg.position + N * st.step)) - st.rec_base;
    std::uint64_t clipped = 0;
    double sum = 0.0;
    std::int64_t count = 0;
    for (std::int64_t j = std::max<std::int64_t>(from, 0); j < std::min(to, st.rec_count); ++j) {
        const double v = rec[j];
        if (v >= st.full_scale_pos || v <= -1.0)
            ++clipped;
        sum += v;
        ++count;
    }
    seg.clipped = clipped;
    seg.dc_offset = count > 0 ? sum / static_cast<double>(count) : 0.0;
    if (seg.found)
        st.result.found_count += 1;
    // Where the recording starts after segment 0, each segment found places
    // the next, so that a clock taken from a narrow band does not add up.
    if (seg.found && st.first_unit > 0) {
        st.anchor_unit = s;
        st.anchor_position = seg.position;
        st.p0 = seg.position - static_cast<double>(s) * PERIOD * st.step;
    }
    if (st.options.mode == MEASURE_EXACT && st.integral)
        exact_compare(s, p);
}

// One period of the loop: its response, aligned on its own peak, added to
// the sums.
void analyse_period(int u)
{
    const double p = unit_start(u);
    fill_window(p, 0, N, window);
    transform_fold(window, N, 0);
    const double* x = file_reference(0);
    Peak peak{};
    const double offset = located_offset(spectrum, x, 1.0, 1, BIN_COUNT, &peak);
    st.result.periods_found = u + 1;
    if (peak.share < MATCH_SHARE)
        return;
    if (u == 1) {
        st.result.delay_frames = p + offset * st.step - N * st.step;
        st.result.polarity = peak.value < 0.0 ? -1 : 1;
    }
    if (u == 0)
        return;
    st.result.periods_averaged += 1;
    for (std::int32_t k = 1; k <= BIN_COUNT; ++k) {
        const double xr = x[2 * k];
        const double xi = x[2 * k + 1];
        const double yr = spectrum[2 * k];
        const double yi = spectrum[2 * k + 1];
        const double d = xr * xr + xi * xi;
        if (!(d > 0.0))
            continue;
        const double hr = (yr * xr + yi * xi) / d;
        const double hi = (yi * xr - yr * xi) / d;
        // Remove the period's own delay: H e^(+i 2 pi k offset / N).
        const double a = 2.0 * PI * k * offset / N;
        const double c = std::cos(a);
        const double sn = std::sin(a);
        response_sum[2 * k] += hr * c - hi * sn;
        response_sum[2 * k + 1] += hr * sn + hi * c;
        response_power[k] += hr * hr + hi * hi;
    }
}

// True for the segments after the first that the recording holds that
// take the clock again, where the recording starts after segment 0: a low
// band's segment holds too few bins to place the clock well, so each
// segment up to CLOCK_SEGMENT's band refines it, and gives the polarity.
bool refines_clock(int u)
{
    return st.options.mode != MEASURE_RESPONSE && st.first_unit > 0 && u > st.first_unit && u <= CLOCK_SEGMENT;
}

void analyse_unit(int u)
{
    const bool response = st.options.mode == MEASURE_RESPONSE;
    if (refines_clock(u)) {
        const double saved_step = st.step;
        const int saved_integral = st.integral;
        const double saved_p0 = st.p0;
        auto restore = [&]() {
            st.step = saved_step;
            st.integral = saved_integral;
            st.p0 = saved_p0;
            if (!st.integral)
                resampler_setup(st.step);
        };
        double p = unit_start(u);
        // At the file's own rate the clock may be the file's after all: the
        // search starts again from the header's.
        if (st.format.sample_rate == SAMPLE_RATE) {
            st.step = st.rho;
            st.integral = 1;
            p = std::round(p);
        }
        // The clock only: a narrow band's place may lie a cycle off, the
        // last segment found keeps its own. A chain that rings across the
        // segment's halves can mislead a narrow band's clock: where the
        // segment is then not found, it is read again at the clock before.
        if (find_clock(u, &p) != 0) {
            restore();
            analyse_segment(u);
            return;
        }
        st.p0 = st.anchor_position - static_cast<double>(st.anchor_unit) * PERIOD * st.step;
        analyse_segment(u);
        if (!st.result.segments[u].found) {
            restore();
            analyse_segment(u);
        }
        return;
    }
    // The clock, from segment 0 (or the first segment that the recording
    // holds), or from the loop's second period (the first holds the chain's
    // start).
    if (u == (response ? 1 : st.first_unit)) {
        double p = unit_start(u);
        if (find_clock(u, &p) != 0) {
            if (response) {
                // Segment 0 does not come again: the recording is no loop.
                finish_fine();
                return;
            }
            st.result.outcome = MEASURE_NOT_FOUND;
            std::snprintf(st.result.reason, sizeof st.result.reason,
                          "no trace of the file in the recording: the coarse match (correlation %.3f at %.3f s) "
                          "does not hold over segment %d",
                          st.result.best_match, st.result.best_match_s, u);
            st.stage = STAGE_DONE;
            return;
        }
        st.p0 = response ? p - N * st.step : p - static_cast<double>(u) * PERIOD * st.step;
    }
    if (response)
        analyse_period(u);
    else
        analyse_segment(u);
}

// Drops the frames that the units from `u` on no longer need.
void drop_before(double p)
{
    const std::int64_t keep_from = unit_first_frame(p);
    const std::int64_t drop = std::min(keep_from - st.rec_base, st.rec_count);
    if (drop <= 0)
        return;
    std::memmove(rec, rec + drop, static_cast<std::size_t>(st.rec_count - drop) * sizeof(double));
    st.rec_count -= drop;
    st.rec_base += drop;
}

// Analyses every unit whose frames are all held.
void advance()
{
    while (st.stage == STAGE_FINE && st.unit < unit_count()) {
        const double p = unit_start(st.unit);
        const std::int64_t end = unit_end_frame(p, unit_after());
        const std::int64_t held = st.rec_base + st.rec_count;
        if (held < end && held < static_cast<std::int64_t>(st.frames))
            return;
        if (!unit_covered(p, unit_after())) {
            finish_fine();
            return;
        }
        // The recording ends within the frames the unit's window may read:
        // what lies past its end reads as silence.
        if (held < end) {
            const std::int64_t to = std::min<std::int64_t>(end - st.rec_base, REC_CAPACITY);
            if (to > st.rec_count)
                std::fill(rec + st.rec_count, rec + to, 0.0);
        }
        analyse_unit(st.unit);
        if (st.stage != STAGE_FINE)
            return;
        st.unit += 1;
        drop_before(unit_start(st.unit));
    }
    if (st.stage == STAGE_FINE)
        finish_fine();
}

void fine_feed(const unsigned char* bytes, std::size_t frames)
{
    std::size_t done = 0;
    while (done < frames && st.stage == STAGE_FINE) {
        std::size_t piece = std::min<std::size_t>(frames - done, DECODE_FRAMES);
        const std::int64_t room = REC_CAPACITY - st.rec_count;
        if (room <= 0) {
            // Cannot happen: a unit's frames fit and are analysed as soon as
            // they are held. Said rather than overrun.
            st.result.outcome = MEASURE_REFUSED;
            std::snprintf(st.result.reason, sizeof st.result.reason, "the recording's segments do not fit the measure's storage");
            st.stage = STAGE_DONE;
            return;
        }
        piece = std::min<std::size_t>(piece, static_cast<std::size_t>(room));
        wave_decode_channel(&st.format, bytes + done * static_cast<std::size_t>(st.format.block_align), piece,
                            st.channel, rec + st.rec_count);
        st.rec_count += static_cast<std::int64_t>(piece);
        done += piece;
        st.next_frame += piece;
        advance();
    }
    st.next_frame += frames - done;
}

void finish_exact()
{
    MeasureResult& r = st.result;
    if (st.options.mode != MEASURE_EXACT)
        return;
    const ExactTotals& e = st.exact;
    if (!st.integral) {
        std::snprintf(r.exact_line, sizeof r.exact_line,
                      "differs from sample 0: resampled (the recording holds %.1f frames a second of the file)",
                      SAMPLE_RATE * st.step);
        return;
    }
    // Segment 0's start before the recording's: the file's first samples
    // are not in it.
    if (r.delay_frames < 0.0) {
        std::snprintf(r.exact_line, sizeof r.exact_line,
                      "differs from sample 0: the start (the recording begins at sample %lld)",
                      static_cast<long long>(-r.delay_frames));
        return;
    }
    if (e.first_difference < 0 && e.truncated_at < 0) {
        r.exact_transparent = 1;
        std::snprintf(r.exact_line, sizeof r.exact_line, "bit-transparent");
        return;
    }
    const std::int64_t first = e.first_difference >= 0 ? e.first_difference : e.truncated_at;
    char what[MEASURE_TEXT_BYTES] = "";
    std::size_t used = 0;
    auto add = [&](const char* text) {
        used += static_cast<std::size_t>(
            std::snprintf(what + used, sizeof what - used, "%s%s", used > 0 ? ", " : "", text));
        used = std::min(used, sizeof what - 1);
    };
    if (e.first_difference >= 0 && e.compared > 1) {
        const double n = static_cast<double>(e.compared);
        const double var_s = e.sum_ss - e.sum_s * e.sum_s / n;
        const double cov = e.sum_sv - e.sum_s * e.sum_v / n;
        const double gain = var_s > 0.0 ? cov / var_s : 0.0;
        const double dc = (e.sum_v - gain * e.sum_s) / n;
        const double residual_energy = e.sum_vv - 2.0 * gain * e.sum_sv - 2.0 * dc * e.sum_v + gain * gain * e.sum_ss +
                                       2.0 * gain * dc * e.sum_s + n * dc * dc;
        const double residual_rms = std::sqrt(std::max(0.0, residual_energy / n));
        const double signal_rms = std::sqrt(std::max(0.0, e.sum_ss / n));
        char text[96];
        if (!(residual_rms <= 1e-3 * signal_rms) || gain == 0.0) {
            add("none of these (filtered or resampled)");
        } else {
            const double gain_db = 20.0 * std::log10(std::fabs(gain));
            const bool unit_gain = std::fabs(gain_db) < 0.005;
            if (gain < 0.0)
                add("polarity inverted");
            if (!unit_gain) {
                std::snprintf(text, sizeof text, "gain %+.2f dB", gain_db);
                add(text);
            }
            if (std::fabs(dc) * 32768.0 >= 0.5) {
                std::snprintf(text, sizeof text, "DC offset %+.6f", dc);
                add(text);
            }
            const double noise_lsb = residual_rms * 32768.0;
            if (unit_gain && gain > 0.0 && std::fabs(dc) * 32768.0 < 0.5) {
                if (e.max_abs_diff > 0.0) {
                    std::snprintf(text, sizeof text, "added noise of +/-%.0f LSB", std::ceil(e.max_abs_diff * 32768.0 - 1e-9));
                    add(text);
                }
            } else if (noise_lsb > 0.35) {
                std::snprintf(text, sizeof text, "added noise of +/-%.0f LSB", std::max(1.0, std::round(noise_lsb * std::sqrt(6.0))));
                add(text);
            }
            if (used == 0)
                add("none of these (filtered or resampled)");
        }
    }
    if (e.truncated_at >= 0) {
        char text[96];
        std::snprintf(text, sizeof text, "the end (truncated at sample %lld)", static_cast<long long>(e.truncated_at));
        add(text);
    }
    std::snprintf(r.exact_line, sizeof r.exact_line, "differs from sample %lld: %s", static_cast<long long>(first), what);
}

// The response's mean at bin k over the periods averaged, its power, and
// the periods' spread about it (the variance of one period's response).
struct ResponseAt {
    double re, im, power, spread;
};
ResponseAt response_at(std::int32_t k)
{
    const double count = st.result.periods_averaged;
    const double re = response_sum[2 * k] / count;
    const double im = response_sum[2 * k + 1] / count;
    const double power = re * re + im * im;
    const double spread = count > 1 ? std::max(0.0, response_power[k] / count - power) * count / (count - 1.0) : 0.0;
    return ResponseAt{re, im, power, spread};
}

// The highest bin that the recording holds exactly: on the file's own
// clock, all; brought from another, those in the interpolation's flat band.
std::int32_t response_top_bin()
{
    if (st.integral)
        return BIN_COUNT;
    return std::min<std::int32_t>(BIN_COUNT, static_cast<std::int32_t>(resampler_flat_hz(st.step) / BIN_WIDTH_HZ));
}

void finish_response()
{
    MeasureResult& r = st.result;
    const int averaged = r.periods_averaged;
    if (SAMPLE_RATE * st.step < SAMPLE_RATE * (1.0 - MAX_CLOCK)) {
        r.outcome = MEASURE_REFUSED;
        std::snprintf(r.reason, sizeof r.reason,
                      "the recording holds %.0f frames a second of the file, fewer than its 44100: it cannot hold the "
                      "file's whole band, and the response is refused (record at 44100 Hz or more)",
                      SAMPLE_RATE * st.step);
        return;
    }
    if (averaged < 1) {
        r.outcome = MEASURE_SOME_MISSING;
        std::snprintf(r.reason, sizeof r.reason,
                      "the recording holds %d whole period%s of segment 0: the response needs two", r.periods_found,
                      r.periods_found == 1 ? "" : "s");
        return;
    }
    const std::int32_t top = response_top_bin();
    r.response_top_hz = top * BIN_WIDTH_HZ;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int b = 0; b < BAND_COUNT; ++b) {
        double level = 0.0;
        double spread = 0.0;
        const std::int32_t last = std::min(bands[b].last_bin, top);
        for (std::int32_t k = bands[b].first_bin; k <= last; ++k) {
            const ResponseAt at = response_at(k);
            level += at.power;
            spread += at.spread;
        }
        const double count = last - bands[b].first_bin + 1;
        r.response_bands[b].level_db = count > 0 ? power_db(level / count) : nan;
        r.response_bands[b].noise_db = count > 0 && averaged > 1 ? power_db(spread / level) : nan;
    }
    r.outcome = MEASURE_ALL_FOUND;
}

void finish_fine()
{
    MeasureResult& r = st.result;
    st.stage = STAGE_DONE;
    if (r.outcome == MEASURE_NOT_FOUND || r.outcome == MEASURE_REFUSED)
        return;
    if (st.options.mode != MEASURE_RESPONSE) {
        // Where segment 0 lies before the recording, its start is a later
        // segment's less its place in the file, at the recording's clock:
        // the first found from CLOCK_SEGMENT's band on (a low band's place
        // holds the chain's delay there, a high-pass's group delay for one),
        // else the last found below it.
        r.delay_frames = st.p0;
        if (r.segments[0].covered) {
            r.delay_frames = r.segments[0].position;
        } else {
            for (int s = 1; s < SEGMENT_COUNT; ++s) {
                if (!r.segments[s].found)
                    continue;
                r.delay_frames = r.segments[s].position - static_cast<double>(s) * PERIOD * st.step;
                if (s >= CLOCK_SEGMENT)
                    break;
            }
        }
        // The segments that the recording does not hold: exact's comparison
        // goes as far as the recording.
        if (st.options.mode == MEASURE_EXACT && st.integral && st.unit < SEGMENT_COUNT)
            exact_compare(st.unit, unit_start(st.unit));
        if (!r.segments[st.first_unit].found && r.outcome == MEASURE_ALL_FOUND) {
            r.outcome = MEASURE_NOT_FOUND;
            std::snprintf(r.reason, sizeof r.reason,
                          "no trace of the file in the recording: segment %d does not match where the coarse match "
                          "(correlation %.3f at %.3f s) puts it",
                          st.first_unit, r.best_match, r.best_match_s);
            return;
        }
        r.outcome = r.found_count == SEGMENT_COUNT ? MEASURE_ALL_FOUND : MEASURE_SOME_MISSING;
    } else {
        finish_response();
    }
    r.delay_whole = st.integral;
    r.delay_ms = 1000.0 * r.delay_frames / rate();
    r.clock_ppm = (st.step / st.rho - 1.0) * 1e6;
    finish_exact();
}

} // namespace

int measure_begin(const WaveFormat* format, const MeasureOptions* options, char (*reason)[MEASURE_TEXT_BYTES])
{
    st = State{};
    st.format = *format;
    st.options = *options;
    if (format->channels < 1 || format->channels > MAX_CHANNELS || format->sample_rate < 8000) {
        std::snprintf(*reason, MEASURE_TEXT_BYTES, "the recording's format is outside what the measure reads");
        return -1;
    }
    if (format->sample_rate > MAX_RATE) {
        std::snprintf(*reason, MEASURE_TEXT_BYTES,
                      "the recording is at %ld Hz: the measure reads recordings up to %ld Hz (resample it first, "
                      "for example with sox's rate 96k)",
                      format->sample_rate, MAX_RATE);
        return -1;
    }
    if (options->channel < 0 || options->channel > format->channels) {
        std::snprintf(*reason, MEASURE_TEXT_BYTES, "the recording has no channel %d (it has %d)", options->channel,
                      format->channels);
        return -1;
    }
    st.frames = format->frames;
    st.rho = static_cast<double>(format->sample_rate) / SAMPLE_RATE;
    st.box = static_cast<std::int32_t>(std::ceil(st.rho * 8.0));
    const int valid = format->sample_kind == WAVE_SAMPLES_FLOAT ? 0 : format->valid_bits;
    st.full_scale_pos = valid > 0 ? 1.0 - std::ldexp(1.0, 1 - valid) : 1.0;
    st.result.polarity = 1;
    st.result.segments[0].outside_db = std::numeric_limits<double>::quiet_NaN();

    // The file's spectrum, once: the random source it draws from is never
    // reseeded, so a second build would draw other noise.
    static bool master_built = false;
    if (!master_built) {
        build_pink_spectrum(master, scratch, sine_table);
        third_octave_band_plan(bands);
        master_built = true;
    }
    file_segment_of = -1;
    if (options->mode == MEASURE_RESPONSE) {
        std::fill(response_sum, response_sum + 2 * (BIN_COUNT + 1), 0.0);
        std::fill(response_power, response_power + BIN_COUNT + 1, 0.0);
    }

    st.stage = STAGE_COARSE;
    st.range_end = std::min<std::uint64_t>(st.frames, static_cast<std::uint64_t>(COARSE_SECONDS * static_cast<double>(format->sample_rate)));
    st.next_frame = 0;
    if (st.range_end == 0)
        coarse_analyse();
    return 0;
}

MeasureRange measure_next()
{
    if (st.stage != STAGE_COARSE && st.stage != STAGE_FINE)
        return MeasureRange{0, 0};
    return MeasureRange{st.next_frame, st.range_end - st.next_frame};
}

void measure_feed(const unsigned char* bytes, std::size_t frames)
{
    if (st.stage == STAGE_COARSE) {
        coarse_feed(bytes, frames);
        st.next_frame += frames;
        if (st.next_frame >= st.range_end)
            coarse_analyse();
    } else if (st.stage == STAGE_FINE) {
        fine_feed(bytes, frames);
        if (st.stage == STAGE_FINE && st.next_frame >= st.range_end)
            advance();
    }
}

void measure_end()
{
    st.frames = st.next_frame;
    if (st.stage == STAGE_COARSE)
        coarse_analyse();
    if (st.stage == STAGE_FINE)
        advance();
}

const MeasureResult* measure_result()
{
    return &st.result;
}

MeasureResponseBin measure_response_bin(std::int32_t k)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MeasureResponseBin bin{k * BIN_WIDTH_HZ, nan, nan, nan};
    if (st.result.periods_averaged < 1 || k < 1 || k > response_top_bin())
        return bin;
    const ResponseAt at = response_at(k);
    bin.db = power_db(at.power);
    bin.degrees = std::atan2(at.im, at.re) * (180.0 / PI);
    if (st.result.periods_averaged > 1)
        bin.noise_db = power_db(at.spread / at.power);
    return bin;
}
