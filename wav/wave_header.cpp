// SPDX-License-Identifier: MIT
#include "wave_header.h"

WaveHeader wave_header;
unsigned char wave_format_extra[WAVE_FORMAT_EXTRA_SIZE];

namespace {

// Products wrap modulo 2^32, as two's-complement 32-bit arithmetic does;
// formed unsigned so that the wrap is defined.
std::int32_t product(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Whole bytes of one sample: 16 bits give 2, 12 bits give 1.
std::int32_t bytes_per_sample()
{
    return wave_header.bits_per_sample / 8;
}

std::int32_t frame_bytes()
{
    return product(wave_header.channels, bytes_per_sample());
}

// The 20 counts "WAVE" and the 8-byte heads of the fmt and data chunks.
void refresh_riff_size()
{
    wave_header.riff_size = static_cast<std::int32_t>(static_cast<std::uint32_t>(wave_header.fmt_size) +
                                                      static_cast<std::uint32_t>(wave_header.data_size) + 20u);
}

// Channel count and sample size both change the data size. The RIFF size
// follows it once the lengths exist (fmt_size is defaulted by the first
// sample count), so a late change of either cannot leave stale lengths.
void refresh_lengths()
{
    wave_header.data_size = product(frame_bytes(), wave_header.sample_count);
    if (wave_header.fmt_size != 0)
        refresh_riff_size();
}

void refresh_byte_rate()
{
    wave_header.avg_bytes_per_second = product(frame_bytes(), wave_header.sample_rate);
}

void refresh_rates()
{
    refresh_byte_rate();
    wave_header.block_align = static_cast<std::int16_t>(frame_bytes());
}

} // namespace

void wave_set_bits_per_sample(std::int32_t bits)
{
    wave_header.bits_per_sample = static_cast<std::int16_t>(bits);
    refresh_rates();
    refresh_lengths();
}

void wave_set_channels(std::int32_t channels)
{
    wave_header.channels = static_cast<std::int16_t>(channels);
    refresh_rates();
    refresh_lengths();
}

void wave_set_sample_rate(std::int32_t rate)
{
    wave_header.sample_rate = rate;
    refresh_byte_rate();
}

void wave_set_sample_count(std::int32_t frames)
{
    wave_header.sample_count = frames;
    if (wave_header.fmt_size == 0)
        wave_header.fmt_size = WAVE_FMT_STANDARD_SIZE;
    refresh_lengths();
}

void wave_set_format_tag(std::int32_t tag)
{
    wave_header.format_tag = static_cast<std::int16_t>(tag);
}

bool wave_fmt_size_valid(std::int32_t size)
{
    return size >= WAVE_FMT_STANDARD_SIZE && size <= WAVE_FMT_STANDARD_SIZE + WAVE_FORMAT_EXTRA_SIZE;
}

int wave_set_fmt_size(std::int32_t size)
{
    if (!wave_fmt_size_valid(size))
        return -1;
    wave_header.fmt_size = size;
    refresh_riff_size();
    return 0;
}
