// SPDX-License-Identifier: MIT
// The header record of the output file and its setters.
//
// There is one record for the whole run, zero at start. A caller supplies only
// bits per sample, channel count, sample rate, sample-frame count and format
// tag; each setter stores its value and at once recomputes the fields derived
// from it, so the record stays consistent. Not reentrant: one thread only.
#pragma once

#include <cstdint>

struct WaveHeader {
    std::int32_t riff_size;             // RIFF chunk body: the file less its first 8 bytes
    std::int32_t fmt_size;              // fmt chunk body: 0 until defaulted to 16 or set (wave_set_fmt_size)
    std::int16_t format_tag;            // 1 is PCM
    std::int16_t channels;
    std::int32_t sample_rate;           // sample frames per second
    std::int32_t avg_bytes_per_second;
    std::int16_t block_align;           // bytes in one sample frame
    std::int16_t bits_per_sample;
    std::int32_t data_size;             // data chunk body
    std::int32_t sample_count;          // sample frames; not written to the file
};

// Room for fmt chunk bytes behind the 16 standard ones; fmt_size may exceed
// 16 by at most this much.
inline constexpr int WAVE_FORMAT_EXTRA_SIZE = 256;
inline constexpr std::int32_t WAVE_FMT_STANDARD_SIZE = 16;

extern WaveHeader wave_header;
extern unsigned char wave_format_extra[WAVE_FORMAT_EXTRA_SIZE];

// The 16-bit setters keep the low 16 bits of what they are passed.
void wave_set_bits_per_sample(std::int32_t bits);
void wave_set_channels(std::int32_t channels);
void wave_set_sample_rate(std::int32_t rate);
void wave_set_sample_count(std::int32_t frames);
void wave_set_format_tag(std::int32_t tag);

// Sets the fmt chunk's body length, 16 to 16 + WAVE_FORMAT_EXTRA_SIZE, and
// refreshes riff_size. Returns 0, or -1 with the record unchanged for a size
// outside that range.
[[nodiscard]] int wave_set_fmt_size(std::int32_t size);

// True when fmt_size describes a body that the writer can emit as stated.
bool wave_fmt_size_valid(std::int32_t size);
