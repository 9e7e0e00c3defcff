// SPDX-License-Identifier: MIT
#include "wave_reader.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wave_report.h"

namespace {

// A RIFF file counts its length in 32 bits: it cannot be longer than this.
constexpr std::uint64_t RIFF_LARGEST_FILE = 0xFFFFFFFFull + 8;
// The size that an RF64 chunk writes where its ds64 chunk holds the real one.
constexpr std::uint32_t RF64_SIZE_IN_DS64 = 0xFFFFFFFFu;
constexpr std::uint64_t FMT_FIELDS = 16;         // tag .. bits per sample
constexpr std::uint64_t FMT_EXTENSIBLE = 40;     // .. the sub-format's GUID
constexpr unsigned EXTENSIBLE_EXTENSION = 22;    // valid bits, mask, GUID
constexpr std::uint64_t DS64_FIELDS = 28;        // RIFF size, data size, frame count, table length

// The last 14 bytes of every standard sub-format GUID, after its 16-bit tag.
constexpr unsigned char SUBFORMAT_GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The result is 32 bits wide and unsigned, so that le32 can shift one up by 16 without reaching a
// sign bit. The bytes 34 12 give 0x1234.
std::uint32_t le16(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t le32(const unsigned char* p)
{
    return le16(p) | le16(p + 2) << 16;
}

std::uint64_t le64(const unsigned char* p)
{
    // Both halves are widened first: shifting a 32-bit value by 32 would be undefined.
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

bool is_id(const unsigned char* p, const char* id)
{
    // Exactly four bytes are compared and the literal's terminator is not, so "fmt " needs its
    // trailing blank.
    return std::memcmp(p, id, 4) == 0;
}

// A chunk's four-character name for a message: printable ASCII as it is,
// anything else as \xNN; `text` holds at least 17 characters.
const char* id_text(const unsigned char* p, char* text)
{
    char* t = text;
    for (int i = 0; i < 4; ++i) {
        // Quotes and backslashes are escaped as well, since the messages put the name between
        // quotes. At worst four bytes become 16 characters and a terminator, hence the 17.
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\')
            *t++ = static_cast<char>(p[i]);
        else
            t += std::snprintf(t, 5, "\\x%02X", p[i]);
    }
    *t = '\0';
    return text;
}

// Fills the error and returns WAVE_READ_BAD, so that a check can report and leave in one
// statement. A reason too long for its array is cut off, still terminated.
int refuse(WaveReadError* error, std::uint64_t offset, const char* format, ...)
{
    error->offset = offset;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error->reason, sizeof error->reason, format, args);
    va_end(args);
    return WAVE_READ_BAD;
}

// The window of the file that one call of the walk was handed.
struct Window {
    // bytes[0] is the file's byte at `offset`; wave_walk_chunks has cut `count` so that the window
    // does not reach past file_size.
    const unsigned char* bytes;
    std::uint64_t offset;
    std::uint64_t count;
    std::uint64_t file_size;
};

// The `n` bytes at file offset `at` where the window holds them all, else
// null. The caller has checked that they are in the file.
const unsigned char* window_bytes(const Window& w, std::uint64_t at, std::uint64_t n)
{
    // Compared by subtraction, since at + n could wrap. With 50 bytes held from offset 100, a
    // request for 8 at 140 leaves 10 and gives bytes + 40; a request for 12 there gives null.
    if (at < w.offset || at - w.offset > w.count || n > w.count - (at - w.offset))
        return nullptr;
    return w.bytes + (at - w.offset);
}

int ask(WaveChunkWalk* walk, std::uint64_t at, std::uint64_t n)
{
    // The cast loses nothing: the largest request is a chunk header and 40 bytes of fmt body, 48
    // in all.
    walk->need_offset = at;
    walk->need_count = static_cast<std::size_t>(n);
    return WAVE_READ_MORE;
}

bool bits_valid(int kind, int bits)
{
    // Any kind but PCM is taken as float; read_fmt has refused other kinds before it calls this.
    if (kind == WAVE_SAMPLES_PCM)
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    return bits == 32 || bits == 64;
}

// The fmt chunk's fields: `body` holds its first min(size, 40) bytes, and
// starts at file offset `at`.
int read_fmt(const unsigned char* body, std::uint64_t size, std::uint64_t at, WaveFormat* f, WaveReadError* error)
{
    // This must precede every field read, because `body` holds no more than `size` bytes. The
    // offset at - 4 is that of the chunk's size field, the value at fault.
    if (size < FMT_FIELDS)
        return refuse(error, at - 4, "the fmt chunk is %" PRIu64 " bytes, shorter than its 16 bytes of fields",
                      size);
    const int tag = static_cast<int>(le16(body));
    if (tag != WAVE_SAMPLES_PCM && tag != WAVE_SAMPLES_FLOAT && tag != WAVE_FORMAT_EXTENSIBLE_TAG)
        return refuse(error, at, "format tag %d = %s: not PCM (1), IEEE float (3) or extensible (0xFFFE)", tag,
                      wave_format_tag_name(tag));
    f->format_tag = tag;
    f->sample_kind = tag;
    f->channels = static_cast<int>(le16(body + 2));
    // Where long has 32 bits, a rate of 2^31 or more turns negative here and fails the minimum
    // below. The average byte rate at body + 8 is not read.
    f->sample_rate = static_cast<long>(le32(body + 4));
    f->block_align = static_cast<int>(le16(body + 12));
    f->bits_per_sample = static_cast<int>(le16(body + 14));
    f->valid_bits = f->bits_per_sample;
    f->channel_mask = 0;
    // Behind the 16 common bytes lie the extension's length at 16, the valid bits at 18, the
    // speaker mask at 20 and the GUID at 24. The GUID's first two bytes are the real tag and the
    // other 14 are fixed.
    if (tag == WAVE_FORMAT_EXTENSIBLE_TAG) {
        if (size < FMT_EXTENSIBLE)
            return refuse(error, at - 4, "an extensible fmt chunk of %" PRIu64 " bytes, shorter than its 40",
                          size);
        const unsigned extension = le16(body + 16);
        if (extension < EXTENSIBLE_EXTENSION)
            return refuse(error, at + 16, "an extensible fmt chunk whose extension is %u bytes, shorter than 22",
                          extension);
        const int sub_tag = static_cast<int>(le16(body + 24));
        if (std::memcmp(body + 26, SUBFORMAT_GUID_TAIL, sizeof SUBFORMAT_GUID_TAIL) != 0)
            return refuse(error, at + 24, "the extensible sub-format is not a standard format GUID");
        if (sub_tag != WAVE_SAMPLES_PCM && sub_tag != WAVE_SAMPLES_FLOAT)
            return refuse(error, at + 24, "extensible sub-format %d = %s: not PCM (1) or IEEE float (3)", sub_tag,
                          wave_format_tag_name(sub_tag));
        f->sample_kind = sub_tag;
        f->valid_bits = static_cast<int>(le16(body + 18));
        f->channel_mask = le32(body + 20);
    }
    // Together with the block align test below, this guarantees a block_align of at least 1, by
    // which wave_walk_chunks divides.
    if (f->channels == 0)
        return refuse(error, at + 2, "zero channels");
    if (f->channels > WAVE_READ_MAX_CHANNELS)
        return refuse(error, at + 2, "%d channels: at most %d are read", f->channels, WAVE_READ_MAX_CHANNELS);
    if (f->sample_rate < WAVE_READ_MIN_RATE || f->sample_rate > WAVE_READ_MAX_RATE)
        return refuse(error, at + 4, "a sample rate of %ld Hz: outside %ld to %ld Hz", f->sample_rate,
                      WAVE_READ_MIN_RATE, WAVE_READ_MAX_RATE);
    const bool pcm = f->sample_kind == WAVE_SAMPLES_PCM;
    if (!bits_valid(f->sample_kind, f->bits_per_sample))
        return refuse(error, at + 14, pcm ? "%d bits a PCM sample: not 8, 16, 24 or 32"
                                          : "%d bits a float sample: not 32 or 64",
                      f->bits_per_sample);
    // At most 8 channels of 8 bytes, 64. The decoder steps from frame to frame by block_align, so
    // a value that disagrees with the sample layout is refused.
    const int frame = f->channels * (f->bits_per_sample / 8);
    if (f->block_align != frame)
        return refuse(error, at + 12, "a block align of %d does not match %d channels of %d bits (%d bytes)",
                      f->block_align, f->channels, f->bits_per_sample, frame);
    // PCM may fill only part of its container, such as 24 valid bits in 32; a float must fill it.
    // A plain format copied its valid bits from bits_per_sample, so only an extensible one can
    // fail here, and at + 18 is then a field of its own.
    if (pcm ? (f->valid_bits < 1 || f->valid_bits > f->bits_per_sample) : f->valid_bits != f->bits_per_sample)
        return refuse(error, at + 18, "%d valid bits in a %d-bit %s sample", f->valid_bits, f->bits_per_sample,
                      pcm ? "PCM" : "float");
    return WAVE_READ_OK;
}

// The 12 bytes "RIFF" size "WAVE", or "RF64" (or its twin "BW64") with the
// size in the ds64 chunk that must come next.
int read_riff_header(const Window& w, WaveChunkWalk* walk, WaveReadError* error)
{
    if (w.file_size == 0)
        return refuse(error, 0, "the file is empty");
    // The file's length is tested before the window, so that a short file is refused rather than
    // asked for bytes it does not have.
    if (w.file_size < 12)
        return refuse(error, w.file_size, "truncated: the file ends inside the 12 bytes of the RIFF header");
    const unsigned char* p = window_bytes(w, 0, 12);
    if (p == nullptr)
        return ask(walk, 0, 12);
    char text[20];
    const bool rf64 = is_id(p, "RF64") || is_id(p, "BW64");
    if (!rf64 && !is_id(p, "RIFF"))
        return refuse(error, 0, "not a RIFF file: it starts with \"%s\"", id_text(p, text));
    if (!is_id(p + 8, "WAVE"))
        return refuse(error, 8, "a RIFF file of form \"%s\", not \"WAVE\"", id_text(p + 8, text));
    if (!rf64 && w.file_size > RIFF_LARGEST_FILE)
        return refuse(error, 4,
                      "a RIFF file of %" PRIu64 " bytes, past the 4 GiB that its sizes count: RF64 holds longer "
                      "recordings",
                      w.file_size);
    walk->format.rf64 = rf64;
    // A nonzero `next` also marks the header as read, so later calls with this walk skip it.
    walk->next = 12;
    return WAVE_READ_OK;
}

} // namespace

// Must run before the first wave_walk_chunks on a walk: the zero in `next` is what makes that call
// read the RIFF header.
void wave_walk_start(WaveChunkWalk* walk)
{
    *walk = WaveChunkWalk{};
}

// The walk can be resumed because `next` moves on only when a chunk is finished. After
// WAVE_READ_MORE the next call starts again at the same chunk's header. *format is written only on
// success.
int wave_walk_chunks(WaveChunkWalk* walk, const unsigned char* bytes, std::size_t count, std::uint64_t offset,
                     std::uint64_t file_size, WaveFormat* format, WaveReadError* error)
{
    Window w{bytes, offset, count, file_size};
    // Bytes handed in past file_size are ignored. Testing the offset first keeps the subtraction
    // from wrapping.
    if (offset > file_size)
        w.count = 0;
    else if (w.count > file_size - offset)
        w.count = file_size - offset;
    if (walk->next == 0) {
        const int status = read_riff_header(w, walk, error);
        if (status != WAVE_READ_OK)
            return status;
    }
    WaveFormat& f = walk->format;
    char text[20];
    for (;;) {
        const std::uint64_t at = walk->next;
        // `at` can be one past the end when an odd-sized last chunk lacks its pad byte, so this
        // test must come before the subtraction below.
        if (at >= file_size)
            return refuse(error, file_size,
                          walk->have_fmt ? "truncated: the file ends before a data chunk"
                                         : "truncated: the file ends before a fmt chunk and a data chunk");
        if (file_size - at < 8)
            return refuse(error, file_size, "truncated: the file ends inside the header of the chunk at byte %" PRIu64,
                          at);
        const unsigned char* head = window_bytes(w, at, 8);
        if (head == nullptr)
            return ask(walk, at, 8);
        const std::uint64_t body = at + 8;
        const std::uint64_t room = file_size - body;
        const std::uint32_t size32 = le32(head + 4);
        std::uint64_t size = size32;
        const bool data = is_id(head, "data");
        // Insisting on ds64 first means that ds64_data_bytes is set before any data chunk can need
        // it.
        if (f.rf64 && at == 12 && !is_id(head, "ds64"))
            return refuse(error, at, "an RF64 file whose first chunk is \"%s\", not \"ds64\"", id_text(head, text));
        // In an RF64 file, a data chunk with any other size value keeps its own 32-bit size.
        if (f.rf64 && size32 == RF64_SIZE_IN_DS64 && !is_id(head, "ds64")) {
            if (!data)
                return refuse(error, at + 4,
                              "the \"%s\" chunk takes its size from the ds64 table, which only the data chunk may do",
                              id_text(head, text));
            size = walk->ds64_data_bytes;
        }
        // Handled before the general size test, because a data size past the file's end is
        // accepted and clamped, while for other chunks it is an error.
        if (data) {
            if (!walk->have_fmt)
                return refuse(error, at, "the data chunk comes before the fmt chunk");
            f.data_offset = body;
            f.data_size_past_end = size > room;
            // With 4-byte frames, a stated size of 1000 and 998 bytes left in the file, 998 are
            // held: 249 frames, 996 data bytes, and the last 2 are dropped. An empty data chunk
            // succeeds with 0 frames.
            const std::uint64_t held = f.data_size_past_end ? room : size;
            const std::uint64_t frame = static_cast<std::uint64_t>(f.block_align);
            f.frames = held / frame;
            f.data_bytes = f.frames * frame;
            *format = f;
            return WAVE_READ_OK;
        }
        // Past this test, body + size is at most file_size, so the step to the next chunk stays in
        // range.
        if (size > room)
            return refuse(error, at + 4,
                          "the \"%s\" chunk at byte %" PRIu64 " is %" PRIu64 " bytes, past the file's end at byte %" PRIu64,
                          id_text(head, text), at, size, file_size);
        if (is_id(head, "fmt ")) {
            if (walk->have_fmt)
                return refuse(error, at, "a second fmt chunk");
            const std::uint64_t held = size < FMT_EXTENSIBLE ? size : FMT_EXTENSIBLE;
            const unsigned char* fields = window_bytes(w, body, held);
            // The request starts at the chunk's header, since the next call reads that again.
            // Given the body alone, a caller that holds only what was asked for would be sent back
            // for the header, and so on without end.
            if (fields == nullptr)
                return ask(walk, at, 8 + held);
            // The full size is passed, not the clamped one, so that the messages state what the
            // file says.
            const int status = read_fmt(fields, size, body, &f, error);
            if (status != WAVE_READ_OK)
                return status;
            walk->have_fmt = 1;
        } else if (is_id(head, "ds64") && f.rf64 && at == 12) {
            // A ds64 chunk anywhere else, or in a plain RIFF file, is skipped like an unknown one.
            if (size < DS64_FIELDS)
                return refuse(error, at + 4, "the ds64 chunk is %" PRIu64 " bytes, shorter than its 28 of sizes", size);
            const unsigned char* fields = window_bytes(w, body, DS64_FIELDS);
            if (fields == nullptr)
                return ask(walk, at, 8 + DS64_FIELDS);
            // The data size follows the 8-byte RIFF size. The other ds64 fields are not used.
            walk->ds64_data_bytes = le64(fields + 8);
        }
        // Any other chunk is skipped; an odd size is followed by a pad byte.
        walk->next = body + size + (size & 1);
    }
}

int wave_read_header(const unsigned char* bytes, std::size_t count, std::uint64_t file_size, WaveFormat* format,
                     std::size_t* needed, WaveReadError* error)
{
    // Each call walks afresh from the file's start, so a caller may need several rounds. For a
    // plain 44-byte header, starting with no bytes, *needed becomes 12, 20, 36 and then 44.
    WaveChunkWalk walk;
    wave_walk_start(&walk);
    const int status = wave_walk_chunks(&walk, bytes, count, 0, file_size, format, error);
    if (status != WAVE_READ_MORE)
        return status;
    // A host whose sizes are 32 bits wide cannot hold a prefix past 4 GiB.
    if (walk.need_offset > SIZE_MAX - walk.need_count)
        return refuse(error, walk.need_offset,
                      "the chunks before the samples run past the %zu bytes that this system can hold at once",
                      static_cast<std::size_t>(SIZE_MAX));
    *needed = static_cast<std::size_t>(walk.need_offset + walk.need_count);
    return status;
}

namespace {

// One channel's samples, frame by frame: `step` bytes apart.
template <class Sample>
void decode(const unsigned char* p, std::size_t frames, std::size_t step, double* out, Sample sample)
{
    for (std::size_t i = 0; i < frames; ++i, p += step)
        out[i] = sample(p);
}

// The float of a bit pattern (copied, since the C++ library of the
// WebAssembly build has no std::bit_cast).
template <class Float, class Bits>
Float float_of(Bits bits)
{
    static_assert(sizeof(Float) == sizeof(Bits));
    Float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::int32_t sign_extend(std::uint32_t value, int bits)
{
    // `value` must have no bits set above the lowest `bits`. Flipping the sign bit and subtracting
    // it again spreads it upwards: for 24 bits, 0xFFFFFF becomes 0x7FFFFF, and less 0x800000 that
    // wraps to 0xFFFFFFFF, which is -1.
    const std::uint32_t sign = 1u << (bits - 1);
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

} // namespace

// Expects a format filled by a successful walk, and checks nothing itself. The scale follows the
// container bits, not valid_bits.
void wave_decode_channel(const WaveFormat* format, const unsigned char* bytes, std::size_t frames, int channel,
                         double* out)
{
    const int bits = format->bits_per_sample;
    // Channels are interleaved: in 24-bit stereo, channel 1 starts at byte 3 and steps by 6.
    const unsigned char* p = bytes + channel * (bits / 8);
    const auto step = static_cast<std::size_t>(format->block_align);
    // Float is settled first, because 32 bits occurs in both kinds and the switch below looks at
    // the width alone.
    if (format->sample_kind == WAVE_SAMPLES_FLOAT) {
        if (bits == 64)
            decode(p, frames, step, out, [](const unsigned char* s) { return float_of<double>(le64(s)); });
        else
            decode(p, frames, step, out,
                   [](const unsigned char* s) { return static_cast<double>(float_of<float>(le32(s))); });
        return;
    }
    // Scaling by a power of two is exact.
    switch (bits) {
    case 8:
        // The byte 0 gives -1, 128 gives 0 and 255 gives 127/128.
        decode(p, frames, step, out, [](const unsigned char* s) { return (s[0] - 128) * 0x1p-7; });
        break;
    case 16:
        // -32768 gives -1, while the largest sample, 32767, stays just below 1.
        decode(p, frames, step, out, [](const unsigned char* s) { return sign_extend(le16(s), 16) * 0x1p-15; });
        break;
    case 24:
        decode(p, frames, step, out,
               [](const unsigned char* s) { return sign_extend(le16(s) | static_cast<std::uint32_t>(s[2]) << 16, 24) * 0x1p-23; });
        break;
    // 32 bits is the one PCM width left that bits_valid admits. A double's 53-bit significand
    // holds each such sample exactly.
    default:
        decode(p, frames, step, out, [](const unsigned char* s) { return sign_extend(le32(s), 32) * 0x1p-31; });
        break;
    }
}
