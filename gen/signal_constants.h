// SPDX-License-Identifier: MIT
// The fixed plan of the test signal: transform size, file layout and level.
#pragma once

#include <cstdint>

inline constexpr std::int32_t FFT_LOG2_SIZE = 19;
inline constexpr std::int32_t FFT_SIZE = 1 << FFT_LOG2_SIZE;     // 524288 samples per segment
inline constexpr std::int32_t BIN_COUNT = FFT_SIZE / 2;          // the Nyquist bin, 262144
inline constexpr std::int32_t SPECTRUM_LENGTH = FFT_SIZE + 2;    // doubles in a Spectrum
inline constexpr std::int32_t SINE_TABLE_LENGTH = FFT_SIZE / 4 + 1;

inline constexpr std::int32_t SAMPLE_RATE = 44100;
// 44100 / 524288 is exact in double precision.
inline constexpr double BIN_WIDTH_HZ = 0.08411407470703125;
static_assert(BIN_WIDTH_HZ == static_cast<double>(SAMPLE_RATE) / FFT_SIZE);

// The double nearest 10^-0.75: a sine peak 15 dB below full scale.
inline constexpr double LEVEL_FACTOR = 0.1778279410038923;

inline constexpr std::int32_t SEGMENT_COUNT = 32;                // the full band, then 31 bands
inline constexpr std::int32_t BAND_COUNT = SEGMENT_COUNT - 1;
inline constexpr std::int32_t SEGMENT_BYTES = FFT_SIZE * 2;      // 16-bit mono samples
inline constexpr std::int32_t SILENCE_SAMPLES = SAMPLE_RATE;     // one second
inline constexpr std::int32_t SILENCE_BYTES = SILENCE_SAMPLES * 2;
inline constexpr std::int32_t TOTAL_SAMPLE_FRAMES = SEGMENT_COUNT * (FFT_SIZE + SILENCE_SAMPLES);
static_assert(TOTAL_SAMPLE_FRAMES == 18188416);

// A Spectrum: bin k is (re, im) at doubles 2k, 2k + 1 (frequency view), or
// the samples in time order (time view); see real_fft.h.
using Spectrum = double[SPECTRUM_LENGTH];
using SineTable = double[SINE_TABLE_LENGTH];
using SampleBuffer = std::int16_t[FFT_SIZE];
