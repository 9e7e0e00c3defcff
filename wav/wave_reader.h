// SPDX-License-Identifier: MIT
// Reads a RIFF/WAVE (or RF64) recording: walks its chunks up to the samples,
// checking every field it uses, and decodes the samples of one channel into
// doubles in units of full scale. No I/O inside: the caller reads the bytes
// (a program from its file, the page from a Blob) and hands them in.
//
// Read: PCM of 8, 16, 24 and 32 bits, IEEE float of 32 and 64 bits, and the
// extensible format with either sub-format; 1 to 8 channels; 8000 to 384000
// frames a second. Every multi-byte field is assembled from its bytes by
// shifts, least significant first, whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

enum { WAVE_SAMPLES_PCM = 1, WAVE_SAMPLES_FLOAT = 3 };
inline constexpr int WAVE_FORMAT_EXTENSIBLE_TAG = 0xFFFE;
inline constexpr int WAVE_READ_MAX_CHANNELS = 8;
inline constexpr long WAVE_READ_MIN_RATE = 8000;
inline constexpr long WAVE_READ_MAX_RATE = 384000;

// What the header says, once the chunks up to the samples were walked.
struct WaveFormat {
    int format_tag;          // the fmt chunk's tag as written: 1, 3 or 0xFFFE
    int sample_kind;         // WAVE_SAMPLES_PCM or WAVE_SAMPLES_FLOAT: the tag, or the extensible sub-format
    int channels;            // 1..8
    long sample_rate;        // 8000..384000
    int bits_per_sample;     // container bits: PCM 8/16/24/32, float 32/64
    int valid_bits;          // the extensible format's valid bits, else bits_per_sample
    int block_align;         // bytes a frame: channels * bits_per_sample / 8
    std::uint64_t data_offset;  // file offset of the first sample byte
    std::uint64_t data_bytes;   // sample bytes to read: whole frames, clamped to the file's end where the size ran past it
    std::uint64_t frames;       // data_bytes / block_align
    int data_size_past_end;  // 1 when the data chunk's size ran past the file's end (a file written to a pipe): read to the end
    int rf64;                // 1 for RF64, whose sizes come from its ds64 chunk
    std::uint32_t channel_mask;  // the extensible format's speaker mask, else 0
};

// The byte at which the file is wrong, and what is wrong there, in plain
// words; a program prints it as "byte OFFSET: REASON".
struct WaveReadError {
    std::uint64_t offset;
    char reason[200];
};

enum { WAVE_READ_OK = 0, WAVE_READ_MORE = 1, WAVE_READ_BAD = -1 };

// Walks the chunks in `bytes`, the file's first `count` bytes, of a file
// `file_size` bytes long. Returns WAVE_READ_MORE with *needed set to how
// many leading bytes it needs when the chunks before the samples run past
// `count` (the caller reads that many and calls again), WAVE_READ_BAD with
// *error filled, or WAVE_READ_OK with *format filled. The bytes it asks for
// are always in the file: a file that ends too soon is refused, not asked of.
int wave_read_header(const unsigned char* bytes, std::size_t count, std::uint64_t file_size, WaveFormat* format,
                     std::size_t* needed, WaveReadError* error);

// The same walk over a window of the file instead of its start, for a file
// whose chunks before the samples are too long to hold (a LIST of
// megabytes): the caller keeps the walk between calls and hands it the
// bytes it asks for, never those of a chunk it skips.
struct WaveChunkWalk {
    std::uint64_t next;        // where the walk stands: the next header to read (0: the RIFF header)
    int have_fmt;
    std::uint64_t ds64_data_bytes;  // RF64: the data's size, from the ds64 chunk
    WaveFormat format;         // the fields read so far
    std::uint64_t need_offset; // after WAVE_READ_MORE: the walk needs the `need_count` bytes at `need_offset`
    std::size_t need_count;
};
void wave_walk_start(WaveChunkWalk* walk);
// `bytes` holds the file's `count` bytes from `offset`. Returns as
// wave_read_header does, WAVE_READ_MORE with walk->need_offset and
// walk->need_count set.
int wave_walk_chunks(WaveChunkWalk* walk, const unsigned char* bytes, std::size_t count, std::uint64_t offset,
                     std::uint64_t file_size, WaveFormat* format, WaveReadError* error);

// Decodes `frames` whole frames starting at `bytes` (the data's bytes from a
// frame boundary) into out[0..frames), the samples of channel `channel`
// (0-based, below format->channels), in units of full scale, exactly: an integer sample s of b
// container bits gives s / 2^(b-1) (8-bit samples are unsigned, offset by
// 128), a float sample its value (64-bit as it is, 32-bit widened).
void wave_decode_channel(const WaveFormat* format, const unsigned char* bytes, std::size_t frames, int channel,
                         double* out);
