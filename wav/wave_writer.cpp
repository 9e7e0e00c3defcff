// SPDX-License-Identifier: MIT
#include "wave_writer.h"

#include "wave_header.h"

#include <cerrno>
#include <unistd.h>

namespace {

// At most this much per write: the count fits an unsigned int, the type that
// some systems' write takes.
constexpr std::size_t MAX_WRITE_BYTES = std::size_t{1} << 30;

} // namespace

int wave_write_bytes(int fd, const void* bytes, std::size_t count)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const auto request = static_cast<unsigned>(count < MAX_WRITE_BYTES ? count : MAX_WRITE_BYTES);
        const ssize_t written = write(fd, next, request);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return -1;
        // Nothing written and no error: retrying would spin for ever.
        if (written == 0) {
            errno = EIO;
            return -1;
        }
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return 0;
}

int write_le32(int fd, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                                    static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
    return wave_write_bytes(fd, bytes, sizeof bytes);
}

int write_le16(int fd, std::int16_t value)
{
    const auto u = static_cast<std::uint16_t>(value);
    const unsigned char bytes[2] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8)};
    return wave_write_bytes(fd, bytes, sizeof bytes);
}

namespace {

// Sample j's two bytes, least significant first, stored over it.
inline void serialise_sample(unsigned char* bytes, std::size_t j, std::uint16_t u)
{
    bytes[2 * j] = static_cast<unsigned char>(u);
    bytes[2 * j + 1] = static_cast<unsigned char>(u >> 8);
}

} // namespace

int wave_write_samples_in_place(int fd, std::int16_t* samples, std::size_t count)
{
    // Bytes may alias any object. A block of samples is read before its bytes
    // are stored over it: then the compiler need not fear that a store
    // changes a sample still to be read, and the loop runs as vector code.
    // 128 samples: blocks of 16 or 32 are unrolled completely by GCC or Clang
    // at -O3, which then store byte by byte, several times slower.
    constexpr std::size_t BLOCK = 128;
    auto* bytes = reinterpret_cast<unsigned char*>(samples);
    std::size_t j = 0;
    for (; j + BLOCK <= count; j += BLOCK) {
        std::uint16_t block[BLOCK];
        for (std::size_t i = 0; i < BLOCK; ++i)
            block[i] = static_cast<std::uint16_t>(samples[j + i]);
        for (std::size_t i = 0; i < BLOCK; ++i)
            serialise_sample(bytes, j + i, block[i]);
    }
    for (; j < count; ++j)
        serialise_sample(bytes, j, static_cast<std::uint16_t>(samples[j]));
    return wave_write_bytes(fd, bytes, 2 * count);
}

namespace {

int write_id(int fd, const char (&id)[5])
{
    return wave_write_bytes(fd, id, 4);
}

} // namespace

int wave_write_header(int fd)
{
    WaveHeader& h = wave_header;
    // The sample-count setter defaults fmt_size too, and then derives
    // riff_size from it. Here only the fmt length is defaulted: the writer
    // computes no field, so a record whose sample count was never set goes
    // out with the RIFF size it holds, 0.
    if (h.fmt_size == 0)
        h.fmt_size = WAVE_FMT_STANDARD_SIZE;
    // A body shorter than the 16 standard bytes, or longer than the extra
    // area can supply, would make the fmt length disagree with what follows.
    if (!wave_fmt_size_valid(h.fmt_size)) {
        errno = EINVAL;
        return -1;
    }
    const std::int32_t extra = h.fmt_size - WAVE_FMT_STANDARD_SIZE;

    const int failed = write_id(fd, "RIFF")                     // 0
                    || write_le32(fd, h.riff_size)              // 4
                    || write_id(fd, "WAVE")                     // 8
                    || write_id(fd, "fmt ")                     // 12
                    || write_le32(fd, h.fmt_size)               // 16
                    || write_le16(fd, h.format_tag)             // 20
                    || write_le16(fd, h.channels)               // 22
                    || write_le32(fd, h.sample_rate)            // 24
                    || write_le32(fd, h.avg_bytes_per_second)   // 28
                    || write_le16(fd, h.block_align)            // 32
                    || write_le16(fd, h.bits_per_sample)        // 34
                    || (extra > 0 && wave_write_bytes(fd, wave_format_extra,
                                                      static_cast<std::size_t>(extra)))  // 36
                    || write_id(fd, "data")                     // 36 + extra
                    || write_le32(fd, h.data_size);             // 40 + extra
    if (failed)
        return -1;
    // "RIFF" and its size, "WAVE", the fmt head, its body, the data head.
    return 8 + 4 + 8 + h.fmt_size + 8;
}
