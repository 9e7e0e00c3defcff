// SPDX-License-Identifier: MIT
#include "wave_report.h"

#include <string>

#include <gtest/gtest.h>

#include "run_record.h"

#include "wave_header.h"

namespace {

// The tests set up the global header record, capture what the report prints to standard output and
// compare it with literal text. This helper returns the whole report; tag_line builds on it to cut
// out the one line that names the format tag.
std::string report()
{
    testing::internal::CaptureStdout();
    wave_print_header();
    // printf output may still sit in the stdio buffer, so it is pushed out before the captured
    // text is read.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string tag_line(std::int32_t tag)
{
    wave_header = WaveHeader{};
    wave_set_format_tag(tag);
    const std::string text = report();
    // "Format chunk size" comes earlier in the report but does not match this search. If the line
    // were absent, substr would throw std::out_of_range and the test would fail.
    const auto begin = text.find("Format tag");
    return text.substr(begin, text.find('\n', begin) - begin);
}

} // namespace

TEST(WaveReport, RunRecordReport)
{
    set_run_record();
    EXPECT_EQ(report(), "Chunk size = 36376868\n"
                        "Format chunk size = 16\n"
                        "Format tag is 1 = WAVE_FORMAT_PCM Microsoft\n"
                        "Number of channels = 1\n"
                        "Sample rate = 44100\n"
                        "Average bytes per second = 88200\n"
                        "BlockAlign = 2\n"
                        "Sample size = 16\n"
                        "Data size = 36376832\n");
}

TEST(WaveReport, ZeroRecordReportsZeroWithoutDefaulting)
{
    wave_header = WaveHeader{};
    EXPECT_EQ(report(), "Chunk size = 0\n"
                        "Format chunk size = 0\n"
                        "Format tag is 0 = WAVE_FORMAT_UNKNOWN Microsoft\n"
                        "Number of channels = 0\n"
                        "Sample rate = 0\n"
                        "Average bytes per second = 0\n"
                        "BlockAlign = 0\n"
                        "Sample size = 0\n"
                        "Data size = 0\n");
    // Printing leaves the record as it was, unlike wave_write_header, which turns a zero fmt_size
    // into 16.
    EXPECT_EQ(wave_header.fmt_size, 0);
}

TEST(WaveReport, NamesTheTagOrFallsBack)
{
    struct Case {
        std::int32_t tag;
        const char* line;
    };
    // 0x0068 and 8 fall in gaps between rows of the table, while 0x2000 is the last row before the
    // fallback.
    for (const Case c : {Case{0x0032, "Format tag is 50 = WAVE_FORMAT_ANTEX_ADPCME"},
                         Case{0x0033, "Format tag is 51 = WAVE_FORMAT_ANTEX_ADPCME"},
                         Case{0x0069, "Format tag is 105 = WAVE_FORMAT_VOXWARE_BYTE_ALIGNED"},
                         Case{0x0068, "Format tag is 104 = don't know"},
                         Case{8, "Format tag is 8 = don't know"},
                         Case{0x2000, "Format tag is 8192 = WAVE_FORMAT_DVM"},
                         // 0xFFFF is -1 as a 16-bit tag: it never meets the fallback row's 65535.
                         Case{0xFFFF, "Format tag is -1 = don't know"}}) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(tag_line(c.tag), c.line);
    }
}
