// SPDX-License-Identifier: MIT
#include "wave_header.h"

#include <gtest/gtest.h>

#include "run_record.h"

namespace {

// Compares the global record with the expected one field by field. EXPECT_EQ doesn't stop at a
// mismatch, so one run reports every field that differs.
void expect_record(const WaveHeader& expected)
{
    const WaveHeader& h = wave_header;
    EXPECT_EQ(h.riff_size, expected.riff_size);
    EXPECT_EQ(h.fmt_size, expected.fmt_size);
    EXPECT_EQ(h.format_tag, expected.format_tag);
    EXPECT_EQ(h.channels, expected.channels);
    EXPECT_EQ(h.sample_rate, expected.sample_rate);
    EXPECT_EQ(h.avg_bytes_per_second, expected.avg_bytes_per_second);
    EXPECT_EQ(h.block_align, expected.block_align);
    EXPECT_EQ(h.bits_per_sample, expected.bits_per_sample);
    EXPECT_EQ(h.data_size, expected.data_size);
    EXPECT_EQ(h.sample_count, expected.sample_count);
}

} // namespace

TEST(WaveHeader, RunSequenceGivesTheFileHeader)
{
    // The record is a global that other tests also change, so the sequence has to start from
    // zeros.
    wave_header = WaveHeader{};
    wave_set_bits_per_sample(16);
    wave_set_sample_rate(44100);
    // The channel count is still 0, so nothing per second or per frame yet.
    EXPECT_EQ(wave_header.avg_bytes_per_second, 0);
    EXPECT_EQ(wave_header.block_align, 0);
    EXPECT_EQ(wave_header.riff_size, 0);
    // With the channel count in place both products appear: 1 channel of 2 bytes gives 2 bytes a
    // frame, and 44100 * 2 = 88200 bytes a second.
    wave_set_channels(1);
    EXPECT_EQ(wave_header.avg_bytes_per_second, 88200);
    EXPECT_EQ(wave_header.block_align, 2);
    // 18188416 frames of 2 bytes give 36376832 data bytes, and 36 more give the RIFF size
    // 36376868.
    wave_set_sample_count(18188416);
    wave_set_format_tag(1);
    expect_record({36376868, 16, 1, 1, 44100, 88200, 2, 16, 36376832, 18188416});
}

// Each row starts from the run's record (or the zero record) and makes
// the calls in order; the fields shown are the whole record afterwards.
TEST(WaveHeader, SettersKeepDerivedFieldsConsistent)
{
    struct Case {
        const char* name;
        bool from_run_record;
        void (*calls)();
        // Filled by position, so the values in each row must follow the order of WaveHeader's
        // fields.
        WaveHeader expected;
    };
    const Case cases[] = {
        {"8 bits per sample", true, [] { wave_set_bits_per_sample(8); },
         {18188452, 16, 1, 1, 44100, 44100, 1, 8, 18188416, 18188416}},
        {"2 channels", true, [] { wave_set_channels(2); },
         {72753700, 16, 1, 2, 44100, 176400, 4, 16, 72753664, 18188416}},
        {"no sample frames", true, [] { wave_set_sample_count(0); },
         {36, 16, 1, 1, 44100, 88200, 2, 16, 0, 0}},
        {"12 bits give one whole byte", false,
         [] {
             wave_set_channels(2);
             // The bits are cut to whole bytes before the channels multiply them: 12 / 8 = 1,
             // times 2 channels is 2 bytes a frame, where 2 * 12 / 8 would give 3.
             wave_set_bits_per_sample(12);
             wave_set_sample_rate(8000);
             wave_set_sample_count(100);
         },
         {236, 16, 0, 2, 8000, 16000, 2, 12, 200, 100}},
        {"16-bit stereo, rate set last", false,
         [] {
             wave_set_bits_per_sample(16);
             wave_set_channels(2);
             // The rate setter must work out the byte rate itself: 44100 * 4 = 176400. The RIFF
             // and fmt sizes stay 0 in the rows that start from zeros and set no sample count.
             wave_set_sample_rate(44100);
         },
         {0, 0, 0, 2, 44100, 176400, 4, 16, 0, 0}},
        {"16-bit setters keep the low 16 bits", false,
         [] {
             wave_set_format_tag(0x10003);
             wave_set_channels(0x20001);
             wave_set_bits_per_sample(-65520);  // low 16 bits: 16
         },
         {0, 0, 3, 1, 0, 0, 2, 16, 0, 0}},
        {"products wrap modulo 2^32", false,
         [] {
             wave_set_bits_per_sample(16);
             wave_set_channels(2);
             // The count itself is kept whole; only the data size wraps, and the RIFF size follows
             // it: 36 + 4 = 40.
             wave_set_sample_count(0x40000001);  // 4 * (2^30 + 1) wraps to 4
         },
         {40, 16, 0, 2, 0, 0, 4, 16, 4, 0x40000001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.from_run_record)
            set_run_record();
        else
            wave_header = WaveHeader{};
        c.calls();
        expect_record(c.expected);
    }
}

// A refused size returns -1 and leaves the fmt and RIFF sizes as they were, so the sizes can be
// tried in turn on one record.
TEST(WaveHeader, FmtSizeSetterRefusesWhatTheWriterCannotEmit)
{
    set_run_record();
    for (const std::int32_t size : {-1, 0, 15, 16 + WAVE_FORMAT_EXTRA_SIZE + 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(wave_set_fmt_size(size), -1);
        EXPECT_EQ(wave_header.fmt_size, 16);
        EXPECT_EQ(wave_header.riff_size, 36376868);
    }
    // The largest size accepted, one below the last refused. The 20 in the sum is "WAVE" (4 bytes)
    // and two chunk headers of 8 bytes.
    EXPECT_EQ(wave_set_fmt_size(16 + WAVE_FORMAT_EXTRA_SIZE), 0);
    EXPECT_EQ(wave_header.riff_size, 16 + WAVE_FORMAT_EXTRA_SIZE + 36376832 + 20);
}
