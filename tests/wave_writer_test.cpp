#include "wave_writer.h"

#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "driver_record.h"

#include "wave_header.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Runs `write` on a fresh temporary file and returns what it wrote.
template <typename Write>
Bytes written_by(Write write)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    write(fileno(file));
    std::rewind(file);
    Bytes bytes;
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(file);
    return bytes;
}

const Bytes DRIVER_HEADER = {
    0x52, 0x49, 0x46, 0x46, 0x24, 0x11, 0x2B, 0x02, 0x57, 0x41, 0x56, 0x45,  // "RIFF" 36376868 "WAVE"
    0x66, 0x6D, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,  // "fmt " 16, PCM, mono
    0x44, 0xAC, 0x00, 0x00, 0x88, 0x58, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00,  // 44100, 88200, 2, 16
    0x64, 0x61, 0x74, 0x61, 0x00, 0x11, 0x2B, 0x02};                         // "data" 36376832

} // namespace

TEST(WaveWriter, FieldWritersAreLittleEndian)
{
    EXPECT_EQ(written_by([](int fd) { write_le32(fd, -1); }), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(written_by([](int fd) { write_le32(fd, 0x01020304); }), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(written_by([](int fd) { write_le32(fd, 36376868); }), (Bytes{0x24, 0x11, 0x2B, 0x02}));
    EXPECT_EQ(written_by([](int fd) { write_le16(fd, -2); }), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(written_by([](int fd) { write_le16(fd, 0x0102); }), (Bytes{0x02, 0x01}));
    const std::int16_t samples[3] = {0x0102, -2, -32768};
    EXPECT_EQ(written_by([&](int fd) { wave_write_samples(fd, samples, 3); }),
              (Bytes{0x02, 0x01, 0xFE, 0xFF, 0x00, 0x80}));
}

TEST(WaveWriter, DriverRecordGivesThe44ByteHeader)
{
    set_driver_record();
    int length = 0;
    EXPECT_EQ(written_by([&](int fd) { length = wave_write_header(fd); }), DRIVER_HEADER);
    EXPECT_EQ(length, 44);
}

TEST(WaveWriter, ZeroRecordDefaultsTheFmtSize)
{
    wave_header = WaveHeader{};
    Bytes expected = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0x10, 0, 0, 0};
    expected.resize(expected.size() + 16, 0);
    for (const unsigned char c : {'d', 'a', 't', 'a', '\0', '\0', '\0', '\0'})
        expected.push_back(c);
    int length = 0;
    EXPECT_EQ(written_by([&](int fd) { length = wave_write_header(fd); }), expected);
    EXPECT_EQ(length, 44);
    EXPECT_EQ(wave_header.fmt_size, 16);
}

// The setter refreshes riff_size, so the order of the fmt size and the
// sample count does not matter: the RIFF size always counts the two extra bytes.
TEST(WaveWriter, LongerFmtChunkCarriesTheExtraBytes)
{
    for (const bool fmt_first : {true, false}) {
        SCOPED_TRACE(fmt_first ? "fmt size set first" : "fmt size set last");
        wave_header = WaveHeader{};
        wave_set_bits_per_sample(16);
        wave_set_sample_rate(44100);
        wave_set_channels(1);
        if (fmt_first) {
            ASSERT_EQ(wave_set_fmt_size(18), 0);
        }
        wave_set_sample_count(18188416);
        if (!fmt_first) {
            ASSERT_EQ(wave_set_fmt_size(18), 0);
        }
        wave_set_format_tag(1);

        Bytes expected = DRIVER_HEADER;
        expected[4] = 0x26;   // 36376870
        expected[16] = 0x12;  // fmt_size 18
        expected.insert(expected.begin() + 36, {0x00, 0x00});
        int length = 0;
        EXPECT_EQ(written_by([&](int fd) { length = wave_write_header(fd); }), expected);
        EXPECT_EQ(length, 46);
    }
}

// A fmt size that the record was given directly, past the setter, is
// refused before anything is written.
TEST(WaveWriter, RefusesAnFmtSizeItCannotEmit)
{
    for (const std::int32_t size : {-16, 8, 16 + WAVE_FORMAT_EXTRA_SIZE + 1, 0x7FFFFFFF}) {
        SCOPED_TRACE(size);
        set_driver_record();
        wave_header.fmt_size = size;
        int length = 0;
        EXPECT_TRUE(written_by([&](int fd) { length = wave_write_header(fd); }).empty());
        EXPECT_EQ(length, -1);
    }
}

TEST(WaveWriter, ReportsAFailedWrite)
{
    set_driver_record();
    EXPECT_EQ(wave_write_header(-1), -1);
    EXPECT_EQ(write_le32(-1, 0), -1);
}
