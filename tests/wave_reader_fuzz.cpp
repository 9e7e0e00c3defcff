// SPDX-License-Identifier: MIT
// libFuzzer's target over the WAV reader: any bytes, read three ways (all
// at once, as a growing prefix, and as windows of the bytes the walk asks
// for, each window first one byte short and then exact, in a buffer of its
// own length so that the address sanitizer sees a read past it), must give
// one answer, keep within the file, and decode every channel of what was
// read. Any breach aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wave_reader.h"

namespace {

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "wave reader: %s\n", what);
        std::abort();
    }
}

bool same_format(const WaveFormat& a, const WaveFormat& b)
{
    return a.format_tag == b.format_tag && a.sample_kind == b.sample_kind && a.channels == b.channels &&
           a.sample_rate == b.sample_rate && a.bits_per_sample == b.bits_per_sample &&
           a.valid_bits == b.valid_bits && a.block_align == b.block_align && a.data_offset == b.data_offset &&
           a.data_bytes == b.data_bytes && a.frames == b.frames && a.data_size_past_end == b.data_size_past_end &&
           a.rf64 == b.rf64 && a.channel_mask == b.channel_mask;
}

bool same_error(const WaveReadError& a, const WaveReadError& b)
{
    return a.offset == b.offset && std::strcmp(a.reason, b.reason) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WaveFormat format{};
    WaveReadError error{};
    std::size_t needed = 0;
    const int status = wave_read_header(data, size, size, &format, &needed, &error);
    check(status == WAVE_READ_OK || status == WAVE_READ_BAD, "asked for more of a file it was handed whole");
    if (status == WAVE_READ_BAD) {
        check(error.offset <= size, "refused at a byte past the file's end");
        check(std::memchr(error.reason, '\0', sizeof error.reason) != nullptr && error.reason[0] != '\0',
              "a refusal without a reason");
    } else {
        check(format.channels >= 1 && format.channels <= WAVE_READ_MAX_CHANNELS, "channels out of range");
        check(format.block_align == format.channels * format.bits_per_sample / 8, "block align");
        check(format.data_bytes == format.frames * static_cast<std::uint64_t>(format.block_align), "partial frames");
        check(format.data_offset <= size && format.data_bytes <= size - format.data_offset, "data past the end");
        const auto frames = static_cast<std::size_t>(format.frames);
        std::vector<double> samples(frames);
        for (int channel = 0; channel < format.channels; ++channel)
            wave_decode_channel(&format, data + format.data_offset, frames, channel, samples.data());
    }

    // A prefix that grows to what the reader asks for.
    std::size_t count = 0;
    WaveFormat prefix_format{};
    WaveReadError prefix_error{};
    int prefix_status;
    for (;;) {
        prefix_status = wave_read_header(data, count, size, &prefix_format, &needed, &prefix_error);
        if (prefix_status != WAVE_READ_MORE)
            break;
        check(needed > count && needed <= size, "asked for a prefix that is no longer, or past the end");
        count = needed;
    }
    check(prefix_status == status, "a prefix read gives another answer");
    check(status == WAVE_READ_OK ? same_format(prefix_format, format) : same_error(prefix_error, error),
          "a prefix read gives other fields");

    // Windows of exactly the bytes asked for.
    WaveChunkWalk walk;
    wave_walk_start(&walk);
    WaveFormat walk_format{};
    WaveReadError walk_error{};
    std::uint64_t offset = 0;
    count = 0;
    int walk_status;
    for (;;) {
        std::vector<std::uint8_t> window(data + offset, data + offset + count);
        walk_status = wave_walk_chunks(&walk, window.data(), count, offset, size, &walk_format, &walk_error);
        if (walk_status != WAVE_READ_MORE)
            break;
        check(walk.need_count > 0 && walk.need_offset <= size && walk.need_count <= size - walk.need_offset,
              "asked for a window past the end");
        offset = walk.need_offset;
        count = walk.need_count;
        // A window one byte short of the request is asked for again.
        const WaveChunkWalk before = walk;
        std::vector<std::uint8_t> short_window(data + offset, data + offset + count - 1);
        check(wave_walk_chunks(&walk, short_window.data(), count - 1, offset, size, &walk_format, &walk_error) ==
                      WAVE_READ_MORE &&
                  walk.need_offset == before.need_offset && walk.need_count == before.need_count &&
                  walk.next == before.next,
              "a window shorter than asked for was taken");
    }
    check(walk_status == status, "a walk over windows gives another answer");
    check(status == WAVE_READ_OK ? same_format(walk_format, format) : same_error(walk_error, error),
          "a walk over windows gives other fields");
    return 0;
}
