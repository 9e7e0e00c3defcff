// SPDX-License-Identifier: MIT
#include "wave_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_record.h"
#include "test_support.h"

#include "wave_header.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A file of its own for each call, named after the running test, in the
// system's temporary folder. Not tmpfile(): under wine its names come from
// the clock, and tests started together in parallel can race for one.
std::filesystem::path fresh_file_path()
{
    static unsigned calls;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::filesystem::temp_directory_path() /
           (std::string("pinkgen-") + test->test_suite_name() + "." + test->name() + "-" + std::to_string(++calls));
}

// Runs `write` on a fresh file and returns what it wrote.
template <typename Write>
Bytes written_by(Write write)
{
    const std::filesystem::path path = fresh_file_path();
    std::FILE* file = std::fopen(path.string().c_str(), "w+b");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot create " << path.string();
        return {};
    }
    write(fileno(file));
    std::rewind(file);
    Bytes bytes;
    for (int c; (c = std::fgetc(file)) != EOF;)
        bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(file);
    std::filesystem::remove(path);
    return bytes;
}

const Bytes RUN_HEADER(std::begin(RUN_HEADER_BYTES), std::end(RUN_HEADER_BYTES));

} // namespace

TEST(WaveWriter, FieldWritersAreLittleEndian)
{
    struct Field {
        std::int32_t value;
        int width;  // bytes: 4 for write_le32, 2 for write_le16
        Bytes expected;
    };
    const Field fields[] = {
        {-1, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x01020304, 4, {0x04, 0x03, 0x02, 0x01}},
        {36376868, 4, {0x24, 0x11, 0x2B, 0x02}},
        {-2, 2, {0xFE, 0xFF}},
        {0x0102, 2, {0x02, 0x01}},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(testing::Message() << "value " << f.value << ", " << f.width << " bytes");
        const auto write_field = [&](int fd) {
            return f.width == 4 ? write_le32(fd, f.value) : write_le16(fd, static_cast<std::int16_t>(f.value));
        };
        EXPECT_EQ(written_by([&](int fd) { EXPECT_EQ(write_field(fd), 0); }), f.expected);
    }
    // Serialised in place: the buffer then holds the bytes that were written.
    std::int16_t samples[3] = {0x0102, -2, -32768};
    const Bytes expected = {0x02, 0x01, 0xFE, 0xFF, 0x00, 0x80};
    EXPECT_EQ(written_by([&](int fd) { EXPECT_EQ(wave_write_samples_in_place(fd, samples, 3), 0); }), expected);
    EXPECT_EQ(std::memcmp(samples, expected.data(), expected.size()), 0);
}

TEST(WaveWriter, RunRecordGivesThe44ByteHeader)
{
    set_run_record();
    int length = 0;
    EXPECT_EQ(written_by([&](int fd) { length = wave_write_header(fd); }), RUN_HEADER);
    EXPECT_EQ(length, 44);
}

TEST(WaveWriter, ZeroRecordDefaultsTheFmtSize)
{
    wave_header = WaveHeader{};
    Bytes expected = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0x10, 0, 0, 0};
    expected.resize(expected.size() + 16, 0);
    const unsigned char data_head[] = {'d', 'a', 't', 'a', 0, 0, 0, 0};
    expected.insert(expected.end(), std::begin(data_head), std::end(data_head));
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

        Bytes expected = RUN_HEADER;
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
        set_run_record();
        wave_header.fmt_size = size;
        int length = 0;
        EXPECT_TRUE(written_by([&](int fd) { length = wave_write_header(fd); }).empty());
        EXPECT_EQ(length, -1);
    }
}

TEST(WaveWriter, ReportsAFailedWrite)
{
    set_run_record();
    EXPECT_EQ(wave_write_header(-1), -1);
    EXPECT_EQ(write_le32(-1, 0), -1);
}
