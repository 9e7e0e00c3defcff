// SPDX-License-Identifier: MIT
#include "wave_reader.h"

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Low byte first, whatever the host's order. The casts drop everything above bit 15 silently, so
// put16(b, 0x0701) appends 01 07 and a wider value would lose its upper half without notice.
void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Low half first, matching put32. The data size 6000000000 is 0x165A0BC00, so it is written as the
// half 0x65A0BC00 and then the half 1. A reader that dropped the second half would see 1705032704.
void put64(Bytes& b, std::uint64_t v)
{
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}

// Copies exactly four characters and no terminator, so `id` must have four readable bytes. Names
// shorter than four letters carry their own spaces, as "fmt " does.
void put_id(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

// A chunk: its name, `size` as its declared size (the body's length where
// it is -1), the body, and the pad byte of an odd body.
Bytes chunk(const char* id, const Bytes& body, std::int64_t size = -1)
{
    Bytes b;
    put_id(b, id);
    // The parameter is 64 bits wide so that 0xFFFFFFFF, which the RF64 cases declare, stays apart
    // from the -1 that means "use the body's length". In 32 bits the two would be the same value.
    put32(b, static_cast<std::uint32_t>(size < 0 ? static_cast<std::int64_t>(body.size()) : size));
    b.insert(b.end(), body.begin(), body.end());
    // The pad follows the real length of the body, not the declared size, and is counted in
    // neither size field of the chunk nor its body. A 7-byte body therefore takes 8 + 7 + 1 = 16
    // bytes, and the next chunk starts on an even offset.
    if (body.size() % 2 != 0)
        b.push_back(0);
    return b;
}

// The defaults describe plain 16-bit mono PCM, so a test names just the fields it changes.
// Designated initialisers must follow the order of declaration, so reordering the fields breaks
// the tables below. The marker for "derive it" is -1 because 0 is a value that a test needs to
// write, as with `valid_bits = 0`.
struct Fmt {
    int tag = 1;
    int channels = 1;
    std::uint32_t rate = 44100;
    int bits = 16;
    int block_align = -1;  // channels * bits / 8 where -1
    int extension = -1;    // the extension's size field: none where -1, 22 for extensible
    int valid_bits = -1;   // extensible: bits where -1
    int sub_tag = 1;
    bool standard_guid = true;
};

Bytes fmt_body(const Fmt& f)
{
    Bytes b;
    // The division is whole-number: 2 channels of 16 bits give 4, but one channel of 12 bits gives
    // 1. The 12-bit row passes its own block align for that reason.
    const int align = f.block_align >= 0 ? f.block_align : f.channels * f.bits / 8;
    put16(b, static_cast<std::uint32_t>(f.tag));
    put16(b, static_cast<std::uint32_t>(f.channels));
    put32(b, f.rate);
    put32(b, f.rate * static_cast<std::uint32_t>(align));
    put16(b, static_cast<std::uint32_t>(align));
    put16(b, static_cast<std::uint32_t>(f.bits));
    // An explicit size wins, then 22 for the extensible tag, then none. The body is 16 bytes
    // without an extension, 18 with just its size field, and 40 when extensible. For the
    // extensible tag the value changes the size field alone: with `extension = 10` the full 22
    // bytes still follow, so the reader has to refuse the field and not a short chunk.
    const int extension = f.extension >= 0 ? f.extension : (f.tag == 0xFFFE ? 22 : -1);
    if (extension < 0)
        return b;
    put16(b, static_cast<std::uint32_t>(extension));
    if (f.tag != 0xFFFE)
        return b;
    put16(b, static_cast<std::uint32_t>(f.valid_bits >= 0 ? f.valid_bits : f.bits));
    put32(b, 0x3);
    // The sub-tag is the first two bytes of the 16-byte GUID and `guid_tail` is the other
    // fourteen.
    put16(b, static_cast<std::uint32_t>(f.sub_tag));
    static constexpr unsigned char guid_tail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    // A non-standard GUID replaces the whole tail and leaves the sub-tag as it was, so a refusal
    // can rest on the tail alone.
    for (const unsigned char c : guid_tail)
        b.push_back(f.standard_guid ? c : 0x55);
    return b;
}

// "RIFF" (or another form), a size, "WAVE", the chunks.
Bytes riff(std::initializer_list<Bytes> chunks, const char* id = "RIFF", const char* form = "WAVE")
{
    Bytes b;
    put_id(b, id);
    // The count starts at 4 because the RIFF size covers the form name and the chunks, but not the
    // 8 bytes of id and size before them. A 24-byte fmt chunk and a 12-byte data chunk give 4 + 36
    // = 40 in a file of 48 bytes. RF64 and BW64 files get this real size too.
    std::size_t size = 4;
    for (const Bytes& c : chunks)
        size += c.size();
    put32(b, static_cast<std::uint32_t>(size));
    put_id(b, form);
    for (const Bytes& c : chunks)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

// Gives 24 bytes for a plain format and 48 for an extensible one. With the 12-byte RIFF header in
// front and a data header behind, samples of a plain file start at 12 + 24 + 8 = 44.
Bytes fmt(const Fmt& f)
{
    return chunk("fmt ", fmt_body(f));
}

// The parentheses choose the constructor that takes a count. Braces would be taken as a list of
// byte values.
Bytes zeros(std::size_t n)
{
    return Bytes(n, 0);
}

// Takes a copy, so the caller's bytes stay whole. It either cuts the end or extends with zeros,
// and leaves size fields already written inside the bytes as they were.
Bytes resized(Bytes b, std::size_t n)
{
    b.resize(n);
    return b;
}

struct Read {
    int status;
    WaveFormat format;
    WaveReadError error;
};

// The file's size is passed apart from its bytes, so a few dozen bytes can stand for the head of a
// file of 6000000000. `needed` is dropped because there is one call: a WAVE_READ_MORE would reach
// the caller as an unexpected status and fail its assertion.
Read read_whole(const Bytes& file, std::uint64_t file_size)
{
    Read r{};
    std::size_t needed = 0;
    r.status = wave_read_header(file.data(), file.size(), file_size, &r.format, &needed, &r.error);
    return r;
}

Read read_whole(const Bytes& file)
{
    return read_whole(file, file.size());
}

// The ds64 chunk's body: RIFF size, data size, frame count, an empty table.
Bytes ds64_body(std::uint64_t data_size)
{
    // 8 + 8 + 8 + 4 = 28 bytes. The RIFF size and frame count are left 0, so the tests' frame
    // counts can come from the data size and not from this chunk's own count.
    Bytes b;
    put64(b, 0);
    put64(b, data_size);
    put64(b, 0);
    put32(b, 0);
    return b;
}

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check for
// that. Binary mode keeps Windows from translating line ends inside the samples.
Bytes file_bytes(const char* name)
{
    std::ifstream in(std::string(WAVE_FILES_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Needs a format from a successful read, and all of its frames present in `file`. The RF64 rows
// that claim 1500000000 frames must not come here: the vector would be huge and the decoder would
// run past the bytes. Channels count from 0.
std::vector<double> decoded(const WaveFormat& f, const Bytes& file, int channel)
{
    const auto frames = static_cast<std::size_t>(f.frames);
    std::vector<double> out(frames);
    wave_decode_channel(&f, file.data() + f.data_offset, frames, channel, out.data());
    return out;
}

// Comparing the patterns is stricter than comparing doubles: 0.0 and -0.0 are equal as doubles but
// differ here, and no rounding tolerance can creep in.
std::vector<std::uint64_t> bit_patterns(const std::vector<double>& values)
{
    std::vector<std::uint64_t> patterns;
    for (const double v : values)
        patterns.push_back(bits(v));
    return patterns;
}

} // namespace

// Each malformed file is refused at the byte where it is wrong, saying what
// is wrong there.
TEST(WaveReader, RefusesMalformedHeaders)
{
    // With these two chunks the fmt body starts at byte 20, which gives the offsets in the table:
    // tag 20, channels 22, rate 24, block align 32, bits 34. An extensible body goes on with its
    // extension size at 36, valid bits at 38 and the GUID at 44.
    const Bytes pcm = fmt({});
    const Bytes data = chunk("data", zeros(4));
    Bytes not_riff = riff({pcm, data});
    // A zero first byte would end a C string early, so the expected reason has it spelled out as
    // \x00 with the other three letters after it.
    not_riff[0] = 0x00;
    not_riff[1] = 'I';
    Bytes cut_head = riff({pcm});
    // The fourth byte copied is the literal's terminator. The file is then 36 + 4 = 40 bytes, half
    // of a chunk header, and the error is expected at its end.
    put_id(cut_head, "LIS");
    struct Case {
        const char* what;
        Bytes file;
        std::uint64_t offset;
        const char* reason;
        std::uint64_t file_size = 0;  // the bytes' length where 0
    };
    // A chunk with a bad size is reported at its size field, 4 bytes past its start: 16 for the
    // chunk at 12, 40 for the one at 36. The RF64 LIST starts at 12 + 36 + 24 = 72, hence 76. For
    // the 4 GiB limit, the largest size field plus the 8 bytes it does not count is 0xFFFFFFFF +
    // 8, so + 9 is the first length refused.
    const Case cases[] = {
        {"empty", {}, 0, "the file is empty"},
        {"cut in the RIFF header", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, 11,
         "truncated: the file ends inside the 12 bytes of the RIFF header"},
        {"not RIFF", riff({pcm, data}, "RIFX"), 0, "not a RIFF file: it starts with \"RIFX\""},
        {"binary start", not_riff, 0, "not a RIFF file: it starts with \"\\x00IFF\""},
        {"not WAVE", riff({pcm, data}, "RIFF", "AVI "), 8, "a RIFF file of form \"AVI \", not \"WAVE\""},
        {"RIFF past 4 GiB", riff({pcm, data}), 4,
         "a RIFF file of 5000000000 bytes, past the 4 GiB that its sizes count: RF64 holds longer recordings",
         5000000000u},
        {"RIFF a byte past 4 GiB", riff({pcm, data}), 4,
         "a RIFF file of 4294967304 bytes, past the 4 GiB that its sizes count: RF64 holds longer recordings",
         0xFFFFFFFFull + 9},
        {"no chunks", riff({}), 12, "truncated: the file ends before a fmt chunk and a data chunk"},
        {"no data", riff({pcm}), 36, "truncated: the file ends before a data chunk"},
        {"cut chunk header", cut_head, 40, "truncated: the file ends inside the header of the chunk at byte 36"},
        {"data before fmt", riff({data, pcm}), 12, "the data chunk comes before the fmt chunk"},
        {"fmt past the end", riff({chunk("fmt ", fmt_body({}), 0x7FFFF000)}), 16,
         "the \"fmt \" chunk at byte 12 is 2147479552 bytes, past the file's end at byte 36"},
        {"LIST past the end", riff({pcm, chunk("LIST", zeros(6), 0x7FFFF000), data}), 40,
         "the \"LIST\" chunk at byte 36 is 2147479552 bytes, past the file's end at byte 62"},
        {"fmt cut by the end", resized(riff({pcm}), 34), 16,
         "the \"fmt \" chunk at byte 12 is 16 bytes, past the file's end at byte 34"},
        {"short fmt", riff({chunk("fmt ", zeros(14)), data}), 16,
         "the fmt chunk is 14 bytes, shorter than its 16 bytes of fields"},
        {"second fmt", riff({pcm, pcm, data}), 36, "a second fmt chunk"},
        {"ADPCM", riff({fmt({.tag = 2, .bits = 4, .block_align = 256}), data}), 20,
         "format tag 2 = WAVE_FORMAT_ADPCM Microsoft: not PCM (1), IEEE float (3) or extensible (0xFFFE)"},
        {"MP3", riff({fmt({.tag = 0x55}), data}), 20,
         "format tag 85 = WAVE_FORMAT_MPEGLAYER3: not PCM (1), IEEE float (3) or extensible (0xFFFE)"},
        {"unnamed tag", riff({fmt({.tag = 0x1234}), data}), 20,
         "format tag 4660 = don't know: not PCM (1), IEEE float (3) or extensible (0xFFFE)"},
        {"zero channels", riff({fmt({.channels = 0}), data}), 22, "zero channels"},
        {"nine channels", riff({fmt({.channels = 9}), data}), 22, "9 channels: at most 8 are read"},
        {"rate below", riff({fmt({.rate = 7999}), data}), 24, "a sample rate of 7999 Hz: outside 8000 to 384000 Hz"},
        {"rate above", riff({fmt({.rate = 384001}), data}), 24,
         "a sample rate of 384001 Hz: outside 8000 to 384000 Hz"},
        {"12-bit PCM", riff({fmt({.bits = 12, .block_align = 2}), data}), 34,
         "12 bits a PCM sample: not 8, 16, 24 or 32"},
        {"16-bit float", riff({fmt({.tag = 3, .bits = 16}), data}), 34, "16 bits a float sample: not 32 or 64"},
        {"block align", riff({fmt({.channels = 2, .block_align = 2}), data}), 32,
         "a block align of 2 does not match 2 channels of 16 bits (4 bytes)"},
        {"short extensible", riff({chunk("fmt ", resized(fmt_body({.tag = 0xFFFE}), 18)), data}), 16,
         "an extensible fmt chunk of 18 bytes, shorter than its 40"},
        {"short extension", riff({fmt({.tag = 0xFFFE, .extension = 10}), data}), 36,
         "an extensible fmt chunk whose extension is 10 bytes, shorter than 22"},
        {"odd GUID", riff({fmt({.tag = 0xFFFE, .standard_guid = false}), data}), 44,
         "the extensible sub-format is not a standard format GUID"},
        {"extensible ADPCM", riff({fmt({.tag = 0xFFFE, .sub_tag = 2}), data}), 44,
         "extensible sub-format 2 = WAVE_FORMAT_ADPCM Microsoft: not PCM (1) or IEEE float (3)"},
        {"no valid bits", riff({fmt({.tag = 0xFFFE, .bits = 24, .valid_bits = 0}), data}), 38,
         "0 valid bits in a 24-bit PCM sample"},
        {"valid bits past the container", riff({fmt({.tag = 0xFFFE, .bits = 24, .valid_bits = 25}), data}), 38,
         "25 valid bits in a 24-bit PCM sample"},
        {"float of 24 valid bits", riff({fmt({.tag = 0xFFFE, .bits = 32, .valid_bits = 24, .sub_tag = 3}), data}),
         38, "24 valid bits in a 32-bit float sample"},
        {"RF64 without ds64", riff({pcm, data}, "RF64"), 12, "an RF64 file whose first chunk is \"fmt \", not \"ds64\""},
        {"short ds64", riff({chunk("ds64", zeros(20)), pcm, data}, "RF64"), 16,
         "the ds64 chunk is 20 bytes, shorter than its 28 of sizes"},
        {"RF64 LIST sized by the table",
         riff({chunk("ds64", ds64_body(4)), pcm, chunk("LIST", zeros(4), 0xFFFFFFFF), data}, "RF64"), 76,
         "the \"LIST\" chunk takes its size from the ds64 table, which only the data chunk may do"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read_whole(c.file, c.file_size != 0 ? c.file_size : c.file.size());
        // ASSERT leaves the whole test at the first row that is not refused, since its offset and
        // reason would mean nothing.
        ASSERT_EQ(r.status, WAVE_READ_BAD);
        EXPECT_EQ(r.error.offset, c.offset);
        // Compares the text and not the pointers. The wording is pinned exactly, so changing a
        // message in the reader means changing its row here.
        EXPECT_STREQ(r.error.reason, c.reason);
    }
}

// Every prefix of a file is refused (as truncated, or as a chunk past its
// end) until the data chunk's header is in, then read with the samples
// clamped to what arrived.
TEST(WaveReader, EveryCutOfAFileIsRefusedOrClamped)
{
    const Bytes file = riff({fmt({.tag = 0xFFFE, .channels = 2, .bits = 24}), chunk("fact", zeros(4)),
                             chunk("LIST", zeros(9)), chunk("data", zeros(60))});
    // Works because the data chunk comes last and its 60 bytes are even, so no pad byte follows.
    // Here it is 12 + 48 + 12 + 18 + 8 = 98, the LIST taking 18 with its pad.
    const std::uint64_t data_offset = file.size() - 60;
    // The whole file is left out on purpose: each cut that reaches the samples then has fewer than
    // the declared 60 bytes, and must report a size past the end.
    for (std::size_t size = 0; size < file.size(); ++size) {
        SCOPED_TRACE(size);
        const Read r = read_whole(Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)));
        if (size < data_offset) {
            ASSERT_EQ(r.status, WAVE_READ_BAD);
            EXPECT_LE(r.error.offset, size);
            const std::string reason = r.error.reason;
            // Which message is right depends on the cut. At 15 bytes the fmt chunk's header is
            // incomplete, so it is "truncated"; at 20 the header is whole and declares 40 bytes
            // that are not there, so the chunk runs past the end at byte 20.
            EXPECT_TRUE(reason.starts_with(size == 0 ? "the file is empty" : "truncated: ") ||
                        reason.ends_with(", past the file's end at byte " + std::to_string(size)))
                << reason;
        } else {
            ASSERT_EQ(r.status, WAVE_READ_OK);
            EXPECT_EQ(r.format.data_size_past_end, 1);
            // A frame is 2 channels of 3 bytes. A cut at 105 leaves 7 bytes of samples, giving 1
            // frame and 6 data bytes. A cut at exactly 98 is still accepted, with no frames.
            EXPECT_EQ(r.format.frames, (size - data_offset) / 6);
            EXPECT_EQ(r.format.data_bytes, r.format.frames * 6);
        }
    }
}

// Samples built here, one table row a format, decoded exactly: the extremes,
// the smallest steps, and values whose bytes differ so that a byte taken
// from the wrong place, or in the host's order, shows.
TEST(WaveReader, DecodesEachFormatExactly)
{
    struct Case {
        const char* what;
        Fmt fmt;
        Bytes samples;
        std::vector<double> expected;
    };
    // Integers are divided by half their range, so -1.0 is reached and 1.0 is not. 8-bit samples
    // are unsigned around 0x80: 0xFF gives (255 - 128) / 128. With 20 valid bits the scale is
    // still that of the 24-bit container, so 10 00 00 is 16 / 8388608. The float value 0x1p-149 is
    // the smallest subnormal and would vanish if the decoder flushed those to zero.
    const Case cases[] = {
        {"8-bit", {.bits = 8}, {0x00, 0x80, 0xFF, 0x01, 0x81}, {-1.0, 0.0, 127.0 / 128, -127.0 / 128, 1.0 / 128}},
        {"16-bit",
         {},
         {0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF, 0x01, 0x00, 0x39, 0x30},
         {-1.0, 32767.0 / 32768, -1.0 / 32768, 1.0 / 32768, 12345.0 / 32768}},
        {"24-bit",
         {.bits = 24},
         {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0x00, 0x39, 0x30},
         {-1.0, 8388607.0 / 8388608, -1.0 / 8388608, 0x123456 / 8388608.0, 12345.0 / 32768}},
        {"32-bit",
         {.bits = 32},
         {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12},
         {-1.0, 2147483647.0 / 2147483648.0, -0x1p-31, 0x12345678 * 0x1p-31}},
        {"32-bit float",
         {.tag = 3, .bits = 32},
         {0x00, 0x00, 0x80, 0xBF, 0x00, 0xE4, 0xC0, 0x3E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x3F},
         {-1.0, 12345.0 / 32768, 0x1p-149, 1.5}},
        {"64-bit float",
         {.tag = 3, .bits = 64},
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F},
         {-1.0, 1.0 + 0x1p-52}},
        {"extensible 20 of 24 bits",
         {.tag = 0xFFFE, .bits = 24, .valid_bits = 20},
         {0x00, 0x00, 0x80, 0x10, 0x00, 0x00},
         {-1.0, 0x10 * 0x1p-23}},
        {"extensible float", {.tag = 0xFFFE, .bits = 32, .sub_tag = 3}, {0x00, 0x00, 0x00, 0x3F}, {0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = riff({fmt(c.fmt), chunk("data", c.samples)});
        const Read r = read_whole(file);
        ASSERT_EQ(r.status, WAVE_READ_OK) << r.error.reason;
        EXPECT_EQ(r.format.data_size_past_end, 0);
        EXPECT_EQ(r.format.format_tag, c.fmt.tag);
        // `format_tag` keeps 0xFFFE as stored, while `sample_kind` is the resolved PCM or float
        // code that says how to decode.
        EXPECT_EQ(r.format.sample_kind, c.fmt.tag == 0xFFFE ? c.fmt.sub_tag : c.fmt.tag);
        EXPECT_EQ(r.format.valid_bits, c.fmt.valid_bits >= 0 ? c.fmt.valid_bits : c.fmt.bits);
        // The rows are mono, so frames equal expected values. The 8-bit row has five bytes and a
        // pad byte, which must not be counted as a sixth.
        EXPECT_EQ(r.format.frames, c.expected.size());
        EXPECT_EQ(bit_patterns(decoded(r.format, file, 0)), bit_patterns(c.expected));
    }
}

// The channels of a frame, each at its own place: three 24-bit channels,
// and eight 16-bit ones at the largest rate, each read alone.
TEST(WaveReader, DecodesEachChannelOfAFrame)
{
    // The samples are the numbers 1 to 6, so channel 0 must give 1 and 4, channel 1 gives 2 and 5,
    // and channel 2 gives 3 and 6. A wrong stride or start picks a different number.
    const Bytes three = riff({fmt({.channels = 3, .bits = 24}),
                              chunk("data", {0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00,
                                             0x04, 0x00, 0x00, 0x05, 0x00, 0x00, 0x06, 0x00, 0x00})});
    Read r = read_whole(three);
    ASSERT_EQ(r.status, WAVE_READ_OK) << r.error.reason;
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_EQ(bit_patterns(decoded(r.format, three, channel)),
                  bit_patterns({(channel + 1) * 0x1p-23, (channel + 4) * 0x1p-23}))
            << channel;
    Bytes frames;
    // The high byte holds the channel's index, so channel 7 is 0x0701. The eight samples make one
    // frame.
    for (std::uint32_t channel = 0; channel < 8; ++channel)
        put16(frames, 0x100 * channel + 1);
    const Bytes eight = riff({fmt({.channels = 8, .rate = 384000}), chunk("data", frames)});
    r = read_whole(eight);
    ASSERT_EQ(r.status, WAVE_READ_OK) << r.error.reason;
    // `at` throws if nothing was decoded, where an index would read outside the vector.
    for (int channel = 0; channel < 8; ++channel)
        EXPECT_EQ(bits(decoded(r.format, eight, channel).at(0)), bits((0x100 * channel + 1) * 0x1p-15)) << channel;
}

// The limits of what is read, and the chunks around the samples.
TEST(WaveReader, ReadsTheLimitsAndSkipsOtherChunks)
{
    struct Case {
        const char* what;
        Bytes file;
        int channels;
        long rate;
        std::uint64_t data_offset;
        std::uint64_t frames;
    };
    const Bytes eight_frames = chunk("data", zeros(16));
    // Data offsets add up the chunks before the samples: 16 for the 7-byte LIST with header and
    // pad, 12 for junk with its pad, 12 for fact. The 50-byte fmt body gives 12 + 58 + 8 = 78. In
    // the partial-frame row 15 bytes make 3 stereo frames; counting the pad byte as data would
    // make 4.
    const Case cases[] = {
        {"mono at 8000 Hz", riff({fmt({.rate = 8000}), eight_frames}), 1, 8000, 44, 8},
        {"8 channels at 384000 Hz", riff({fmt({.channels = 8, .rate = 384000}), eight_frames}), 8, 384000, 44, 1},
        {"a LIST, an odd chunk with its pad byte, a fact",
         riff({chunk("LIST", zeros(7)), fmt({}), chunk("junk", zeros(3)), chunk("fact", zeros(4)), eight_frames}),
         1, 44100, 44 + 16 + 12 + 12, 8},
        {"a fmt chunk longer than its fields", riff({chunk("fmt ", resized(fmt_body({.tag = 0xFFFE}), 50)), eight_frames}),
         1, 44100, 78, 8},
        {"a partial frame at the end", riff({fmt({.channels = 2}), chunk("data", zeros(15))}), 2, 44100, 44, 3},
        {"chunks after the data", riff({fmt({}), eight_frames, chunk("LIST", zeros(30000))}), 1, 44100, 44, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read_whole(c.file);
        ASSERT_EQ(r.status, WAVE_READ_OK) << r.error.reason;
        EXPECT_EQ(r.format.channels, c.channels);
        EXPECT_EQ(r.format.sample_rate, c.rate);
        EXPECT_EQ(r.format.data_offset, c.data_offset);
        EXPECT_EQ(r.format.frames, c.frames);
        EXPECT_EQ(r.format.data_size_past_end, 0);
        EXPECT_EQ(r.format.rf64, 0);
    }
}

// A data chunk whose size runs past the end of the file (a file written to
// a pipe: sox leaves 0x7FFFF000) is read to the end, in whole frames, and
// says so; RF64 takes the data's size from its ds64 chunk, past 4 GiB too.
TEST(WaveReader, ReadsToTheEndAndRf64Sizes)
{
    struct Case {
        const char* what;
        Bytes file;
        std::uint64_t file_size;
        std::uint64_t data_offset;
        std::uint64_t frames;
        int past_end;
        int rf64;
    };
    const Bytes stereo = fmt({.channels = 2});
    // Stereo 16-bit frames are 4 bytes. The pipe row has 22 bytes, so 5 frames and 2 bytes left
    // over. The RF64 row holds 20 bytes but its ds64 says 16, so 4 frames prove which size was
    // used. The row past 4 GiB claims a matching file size, so its 6000000000 bytes are not past
    // the end; the same header with its real length is clamped to 5 frames and flagged. BW64 sets
    // the same `rf64` flag.
    const Case cases[] = {
        {"pipe", riff({stereo, chunk("data", zeros(22), 0x7FFFF000)}), 0, 44, 5, 1, 0},
        {"RF64", riff({chunk("ds64", ds64_body(16)), stereo, chunk("data", zeros(20), 0xFFFFFFFF)}, "RF64"), 0, 80,
         4, 0, 1},
        {"RF64 past 4 GiB", riff({chunk("ds64", ds64_body(6000000000u)), stereo, chunk("data", zeros(20), 0xFFFFFFFF)}, "RF64"),
         80 + 6000000000u, 80, 1500000000u, 0, 1},
        {"RF64 cut short", riff({chunk("ds64", ds64_body(6000000000u)), stereo, chunk("data", zeros(20), 0xFFFFFFFF)}, "RF64"),
         0, 80, 5, 1, 1},
        {"BW64", riff({chunk("ds64", ds64_body(16)), stereo, chunk("data", zeros(20), 0xFFFFFFFF)}, "BW64"), 0, 80,
         4, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read_whole(c.file, c.file_size != 0 ? c.file_size : c.file.size());
        ASSERT_EQ(r.status, WAVE_READ_OK) << r.error.reason;
        EXPECT_EQ(r.format.data_offset, c.data_offset);
        EXPECT_EQ(r.format.frames, c.frames);
        // Counts whole frames: 20 bytes for the pipe row, not the 22 present.
        EXPECT_EQ(r.format.data_bytes, c.frames * 4);
        EXPECT_EQ(r.format.data_size_past_end, c.past_end);
        EXPECT_EQ(r.format.rf64, c.rf64);
    }
}

// The caller reads the prefix asked for and calls again; walking a window
// instead, it is handed only the bytes asked for, never a skipped chunk's.
TEST(WaveReader, AsksForTheBytesItNeeds)
{
    const Bytes file = riff({chunk("LIST", zeros(100001)), fmt({.tag = 0xFFFE, .bits = 24}), chunk("data", zeros(6))});
    const std::uint64_t data_offset = file.size() - 6;
    std::size_t count = 0;
    int calls = 0;
    Read r{};
    std::size_t needed = 0;
    // Starts with no bytes at all, so even the RIFF header has to be asked for. The prefix grows
    // to `needed` and is parsed again from the start.
    while ((r.status = wave_read_header(file.data(), count, file.size(), &r.format, &needed, &r.error)) ==
           WAVE_READ_MORE) {
        // Each request must go beyond what was given, or the caller would loop for ever, and must
        // stop at the first sample, since the header needs none of them.
        ASSERT_GT(needed, count);
        ASSERT_LE(needed, data_offset);
        count = needed;
        ASSERT_LT(++calls, 10);
    }
    ASSERT_EQ(r.status, WAVE_READ_OK) << r.error.reason;
    EXPECT_EQ(r.format.data_offset, data_offset);
    EXPECT_EQ(r.format.frames, 2u);

    WaveChunkWalk walk;
    // The walk carries its state from one call to the next, so it has to be started once before
    // the first call and not again between windows.
    wave_walk_start(&walk);
    WaveFormat walked{};
    WaveReadError error{};
    std::uint64_t handed = 0;
    int status = WAVE_READ_MORE;
    std::uint64_t offset = 0;
    count = 0;
    // The pointer is to the window, and `offset` says where in the file that window lies. The
    // first window is empty; after that the walk names the next one in `need_offset` and
    // `need_count`.
    while ((status = wave_walk_chunks(&walk, file.data() + offset, count, offset, file.size(), &walked, &error)) ==
           WAVE_READ_MORE) {
        offset = walk.need_offset;
        count = walk.need_count;
        handed += count;
        // Checked before the next call, which would otherwise be given a pointer and count
        // reaching outside the vector.
        ASSERT_LE(offset + count, file.size());
    }
    ASSERT_EQ(status, WAVE_READ_OK) << error.reason;
    // The headers and the fmt body come to 12 + 8 + 48 + 8 = 76 bytes. The bound leaves a little
    // room above that, but none for the LIST's 100001.
    EXPECT_LT(handed, 100u);
    EXPECT_EQ(walked.data_offset, data_offset);
    // The fmt chunk was in an earlier window than the data header, so this shows that its fields
    // survive between calls.
    EXPECT_EQ(walked.bits_per_sample, 24);
    EXPECT_EQ(walked.frames, 2u);
}

// Files that sox wrote (tests/make_wave_files.sh makes them again and
// compares), from the samples -32768, -1, 0, 1, 32767, 12345: each as sox
// lays it out, its samples exactly s / 32768 (8 bits keep only sox's
// rounding of them).
TEST(WaveReader, ReadsFilesWrittenBySox)
{
    struct Case {
        const char* name;
        int tag;
        int kind;
        int bits;
        int channels;
        std::uint64_t data_offset;
        int past_end;
    };
    const std::vector<double> samples = {-1.0, -1.0 / 32768, 0.0, 1.0 / 32768, 32767.0 / 32768, 12345.0 / 32768};
    const Case cases[] = {
        {"pcm8.wav", 1, 1, 8, 1, 44, 0},
        {"pcm16.wav", 1, 1, 16, 1, 44, 0},
        {"pcm24.wav", 0xFFFE, 1, 24, 1, 80, 0},
        {"pcm32.wav", 0xFFFE, 1, 32, 1, 80, 0},
        {"float32.wav", 3, 3, 32, 1, 58, 0},
        {"float64.wav", 3, 3, 64, 1, 58, 0},
        {"second-of-two.wav", 1, 1, 16, 2, 44, 0},
        {"pipe16.wav", 1, 1, 16, 1, 44, 1},
        {"pipe24.wav", 0xFFFE, 1, 24, 1, 80, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = file_bytes(c.name);
        // Without this, a missing file would show up as a refused empty one. The folder is printed
        // to make the cause plain.
        ASSERT_FALSE(file.empty()) << WAVE_FILES_DIR;
        const Read r = read_whole(file);
        ASSERT_EQ(r.status, WAVE_READ_OK) << r.error.reason;
        EXPECT_EQ(r.format.format_tag, c.tag);
        EXPECT_EQ(r.format.sample_kind, c.kind);
        EXPECT_EQ(r.format.bits_per_sample, c.bits);
        EXPECT_EQ(r.format.valid_bits, c.bits);
        EXPECT_EQ(r.format.channels, c.channels);
        EXPECT_EQ(r.format.sample_rate, 44100);
        EXPECT_EQ(r.format.data_offset, c.data_offset);
        EXPECT_EQ(r.format.data_size_past_end, c.past_end);
        // Has to stop the test on a mismatch: `decoded` trusts the frame count to size its output
        // and to read from the file's bytes.
        ASSERT_EQ(r.format.frames, samples.size());
        // In 8 bits the steps of 1 / 32768 round to 0, and 12345 / 256 is about 48.2, stored as
        // 48. The top value is held at 127, the largest that fits.
        const std::vector<double> expected =
            c.bits == 8 ? std::vector<double>{-1.0, 0.0, 0.0, 0.0, 127.0 / 128, 48.0 / 128} : samples;
        // The last channel carries the samples: channel 0 in a mono file, channel 1 in the
        // two-channel one. The other channel of that file must be silent, which is checked next,
        // so swapped channels cannot pass.
        EXPECT_EQ(bit_patterns(decoded(r.format, file, c.channels - 1)), bit_patterns(expected));
        if (c.channels == 2) {
            EXPECT_EQ(bit_patterns(decoded(r.format, file, 0)), bit_patterns(std::vector<double>(6, 0.0)));
        }
    }
}
