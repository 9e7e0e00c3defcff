// SPDX-License-Identifier: MIT
#include "band_series.h"

#include "pink_spectrum.h"
#include "random_source.h"
#include "segment_render.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// The series tests' spectra, table and samples, shared to keep the static
// storage small (the WebAssembly build starts with it all in place).
Spectrum master, fast, full;
SineTable table;
SampleBuffer fast_samples, full_samples;

} // namespace

TEST(BandPlan, BinsOfAllBands)
{
    const std::int32_t expected[BAND_COUNT][2] = {
        {208, 262},       {263, 330},       {331, 417},       {418, 525},       {526, 661},
        {662, 834},       {835, 1050},      {1051, 1323},     {1324, 1668},     {1669, 2101},
        {2102, 2647},     {2648, 3336},     {3337, 4203},     {4204, 5295},     {5296, 6672},
        {6673, 8406},     {8407, 10591},    {10592, 13344},   {13345, 16813},   {16814, 21183},
        {21184, 26689},   {26690, 33626},   {33627, 42366},   {42367, 53378},   {53379, 67252},
        {67253, 84732},   {84733, 106756},  {106757, 134504}, {134505, 169464}, {169465, 213512},
        {213513, 262144}};
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    for (int b = 0; b < BAND_COUNT; ++b) {
        SCOPED_TRACE(testing::Message() << "band " << b + 1);
        EXPECT_EQ(bands[b].first_bin, expected[b][0]);
        EXPECT_EQ(bands[b].last_bin, expected[b][1]);
        if (b > 0) {
            EXPECT_EQ(bands[b].first_bin, bands[b - 1].last_bin + 1);
        }
    }
}

// The centres carry the rounding of the repeated multiplication.
TEST(BandPlan, CentresAreBuiltByRepeatedMultiplication)
{
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    struct Case {
        int band;
        double centre;
    };
    for (const Case c : {Case{1, 19.686266404607395}, Case{3, 31.250000000000004}, Case{18, 1000.0000000000001},
                         Case{31, 20158.736798317972}}) {
        SCOPED_TRACE(c.band);
        EXPECT_EQ(bits(bands[c.band - 1].centre_hz), bits(c.centre));
    }
    EXPECT_EQ(bits(bands[30].last_bin * BIN_WIDTH_HZ), bits(22050.0));
}

// Each band's bins are copied, both doubles of each, bit for bit (a -0
// among them), and nothing else is written: the band's inverse does not
// read the rest. The Nyquist bin only in band 31, which reaches it.
TEST(BandLimiter, CopiesTheBandsBinsAndNothingElse)
{
    double* const work = fast;
    std::uint64_t seed = 26;
    for (double& x : master)
        x = next_uniform(seed);
    master[2 * 300 + 1] = -0.0;   // in band 1
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    for (int b = 0; b < BAND_COUNT; ++b) {
        SCOPED_TRACE(testing::Message() << "band " << b + 1);
        std::fill(work, work + SPECTRUM_LENGTH, -5.0);
        limit_to_band(master, work, bands[b]);
        int wrong = 0;
        for (int i = 0; i < SPECTRUM_LENGTH && wrong < 3; ++i) {
            const int k = i / 2;
            const bool inside = k >= bands[b].first_bin && k <= bands[b].last_bin;
            if (bits(work[i]) != bits(inside ? master[i] : -5.0)) {
                ADD_FAILURE() << "double " << i << " (bin " << k << ") is " << work[i];
                ++wrong;
            }
        }
        const bool last = b == BAND_COUNT - 1;
        EXPECT_EQ(bits(work[2 * BIN_COUNT]), bits(last ? master[2 * BIN_COUNT] : -5.0));
        EXPECT_EQ(bits(work[2 * BIN_COUNT + 1]), bits(last ? master[2 * BIN_COUNT + 1] : -5.0));
    }
}

// docs/pink3-labels.txt, the label track for audio editors: each segment's
// start and end (its silence left out) and, for a band, its printed edges.
TEST(BandPlan, LabelTrackMatchesTheSegmentsAndTheBandPlan)
{
    std::ifstream in(LABELS_PATH, std::ios::binary);
    ASSERT_TRUE(in) << LABELS_PATH;
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    std::string line;
    int segment = 0;
    for (; std::getline(in, line); ++segment) {
        SCOPED_TRACE(testing::Message() << "segment " << segment << ": " << line);
        ASSERT_LT(segment, SEGMENT_COUNT);
        const std::int64_t start = std::int64_t{segment} * (FFT_SIZE + SILENCE_SAMPLES);
        char expected[128];
        std::snprintf(expected, sizeof expected, "%.6f\t%.6f\t", static_cast<double>(start) / SAMPLE_RATE,
                      static_cast<double>(start + FFT_SIZE) / SAMPLE_RATE);
        EXPECT_EQ(line.rfind(expected, 0), 0u);
        if (segment == 0) {
            EXPECT_EQ(line.substr(line.rfind('\t') + 1), "full band");
            continue;
        }
        const ThirdOctaveBand& band = bands[segment - 1];
        std::snprintf(expected, sizeof expected, "\tband %d: ", segment);
        EXPECT_NE(line.find(expected), std::string::npos);
        std::snprintf(expected, sizeof expected, " (%.1f\u2013%.1f Hz)", band.first_bin * BIN_WIDTH_HZ,
                      band.last_bin * BIN_WIDTH_HZ);
        EXPECT_EQ(line.size() - line.find(expected), std::strlen(expected));
    }
    EXPECT_EQ(segment, SEGMENT_COUNT);
}

// docs/pink3-segments.csv, the segment table for spreadsheets: after the
// header, a row per segment whose centre, edges, times and first and end
// samples are the generator's (the nominal name is the label track's).
TEST(BandPlan, SegmentTableMatchesTheSegmentsAndTheBandPlan)
{
    std::ifstream in(SEGMENT_TABLE_PATH, std::ios::binary);
    ASSERT_TRUE(in) << SEGMENT_TABLE_PATH;
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "segment,band,nominal_hz,centre_hz,low_hz,high_hz,start_s,end_s,start_sample,end_sample");
    int segment = 0;
    for (; std::getline(in, line); ++segment) {
        SCOPED_TRACE(testing::Message() << "segment " << segment << ": " << line);
        ASSERT_LT(segment, SEGMENT_COUNT);
        const long long start = static_cast<long long>(segment) * (FFT_SIZE + SILENCE_SAMPLES);
        const long long end = start + FFT_SIZE;
        char head[32];
        char tail[160];
        if (segment == 0) {
            std::snprintf(head, sizeof head, "0,full,,");
            std::snprintf(tail, sizeof tail, ",%.3f,%.3f", BIN_WIDTH_HZ, (FFT_SIZE / 2) * BIN_WIDTH_HZ);
        } else {
            const ThirdOctaveBand& band = bands[segment - 1];
            std::snprintf(head, sizeof head, "%d,%d,", segment, segment);
            std::snprintf(tail, sizeof tail, ",%.3f,%.3f,%.3f", band.centre_hz, band.first_bin * BIN_WIDTH_HZ,
                          band.last_bin * BIN_WIDTH_HZ);
        }
        char times[96];
        std::snprintf(times, sizeof times, ",%.6f,%.6f,%lld,%lld", static_cast<double>(start) / SAMPLE_RATE,
                      static_cast<double>(end) / SAMPLE_RATE, start, end);
        std::strcat(tail, times);
        EXPECT_EQ(line.rfind(head, 0), 0u);
        ASSERT_GE(line.size(), std::strlen(tail));
        EXPECT_EQ(line.substr(line.size() - std::strlen(tail)), tail);
    }
    EXPECT_EQ(segment, SEGMENT_COUNT);
}

// docs/pink3-chapters.txt, ffmpeg's metadata: a chapter a segment, in
// samples, from its first sample to where its silence starts, titled as the
// label track names it.
TEST(BandPlan, ChaptersMatchTheSegmentsAndTheLabelTrack)
{
    std::ifstream labels(LABELS_PATH, std::ios::binary);
    std::ifstream in(CHAPTERS_PATH, std::ios::binary);
    ASSERT_TRUE(labels) << LABELS_PATH;
    ASSERT_TRUE(in) << CHAPTERS_PATH;
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, ";FFMETADATA1");
    int segment = -1;
    int fields = 0;
    while (std::getline(in, line)) {
        if (line == "[CHAPTER]") {
            EXPECT_TRUE(segment < 0 || fields == 4) << "chapter " << segment;
            ++segment;
            fields = 0;
            continue;
        }
        if (segment < 0 || line.empty()) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << "chapter " << segment << ": " << line);
        ASSERT_LT(segment, SEGMENT_COUNT);
        const long long start = static_cast<long long>(segment) * (FFT_SIZE + SILENCE_SAMPLES);
        char expected[64];
        std::string label;
        ++fields;
        switch (fields) {
        case 1:
            EXPECT_EQ(line, "TIMEBASE=1/44100");
            break;
        case 2:
            std::snprintf(expected, sizeof expected, "START=%lld", start);
            EXPECT_EQ(line, expected);
            break;
        case 3:
            std::snprintf(expected, sizeof expected, "END=%lld", start + FFT_SIZE);
            EXPECT_EQ(line, expected);
            break;
        case 4:
            ASSERT_TRUE(std::getline(labels, label));
            EXPECT_EQ(line, "title=" + label.substr(label.rfind('\t') + 1));
            break;
        default:
            ADD_FAILURE() << "a fifth line in the chapter";
        }
    }
    EXPECT_EQ(segment, SEGMENT_COUNT - 1);
    EXPECT_EQ(fields, 4);
}

// The run's 31 band segments through the band's inverse and through the full
// inverse of the same limited spectrum: every one of the 524290 doubles the
// same bit for bit, and so the same samples and statistics. (The full band
// takes the full inverse itself.)
TEST(BandSeries, BandInverseGivesTheFullInversesDoublesForEveryBand)
{
    static double weights[BIN_COUNT + 1];
    random_state = RANDOM_SEEDS;
    build_pink_spectrum(master, weights, table);
    ThirdOctaveBand bands[BAND_COUNT];
    third_octave_band_plan(bands);
    // The band's inverse runs as in the run, each band into what the one
    // before left (the first into NaNs); the full inverse gets +0 outside
    // the band.
    std::fill(fast, fast + SPECTRUM_LENGTH, std::numeric_limits<double>::quiet_NaN());
    for (const ThirdOctaveBand& band : bands) {
        SCOPED_TRACE(testing::Message() << "band at " << band.centre_hz << " Hz");
        limit_to_band(master, fast, band);
        std::fill(full, full + SPECTRUM_LENGTH, 0.0);
        limit_to_band(master, full, band);
        SegmentStats fast_stats {};
        ASSERT_EQ(render_band_segment(fast, fast_samples, table, band.first_bin, band.last_bin, &fast_stats), 0);
        const SegmentStats full_stats = render_segment(full, full_samples, table);
        std::int32_t differing = 0;
        for (std::int32_t i = 0; i < SPECTRUM_LENGTH; ++i)
            differing += bits(fast[i]) != bits(full[i]);
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(std::memcmp(fast_samples, full_samples, sizeof fast_samples), 0);
        for (const auto field : {&SegmentStats::mean, &SegmentStats::min, &SegmentStats::max, &SegmentStats::rms})
            EXPECT_EQ(bits(fast_stats.*field), bits(full_stats.*field));
    }
}

// A band whose bins are no range within the spectrum is refused: the band's
// inverse touches nothing, so `work` still holds what it held (in the run,
// the previous segment's signal, which no inverse may take for the band's)
// and no sample is rendered. In a series the refusal ends it with EINVAL
// before any write (to a descriptor that would fail any), the band line
// printed and no statistics line, and no later band is rendered.
TEST(BandSeries, ABandOutsideTheSpectrumFailsTheSeries)
{
    // The band's input in `work`, a copy of it in `full`.
    double* const work = fast;
    std::int16_t* const samples = fast_samples;
    fill_uniform(master, SPECTRUM_LENGTH, 40);
    struct Range {
        std::int32_t first, last;
    };
    for (const Range r : {Range{-1, 3}, Range{301, 300}, Range{213513, BIN_COUNT + 1}}) {
        SCOPED_TRACE(testing::Message() << "bins " << r.first << " .. " << r.last);
        fill_uniform(work, SPECTRUM_LENGTH, 41);
        std::copy(work, work + SPECTRUM_LENGTH, full);
        std::fill(samples, samples + FFT_SIZE, std::int16_t{77});
        SegmentStats stats {};
        errno = 0;
        EXPECT_EQ(render_band_segment(work, samples, table, r.first, r.last, &stats), -1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(std::memcmp(work, full, sizeof(Spectrum)), 0);
        EXPECT_EQ(std::count(samples, samples + FFT_SIZE, std::int16_t{77}), FFT_SIZE);

        const ThirdOctaveBand plan[] = {{100.0, r.first, r.last}, {200.0, 2000, 2500}};
        std::int32_t audio_bytes = 0;
        testing::internal::CaptureStdout();
        errno = 0;
        const int result = render_bands(plan, 2, master, work, samples, table, -1, &audio_bytes);
        const int error = errno;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, -1);
        EXPECT_EQ(error, EINVAL) << std::strerror(error);
        EXPECT_EQ(audio_bytes, 0);
        EXPECT_EQ(out.rfind("fc    100.000, low ", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}
