// SPDX-License-Identifier: MIT
// In-place real FFT of n = 2^log2_size samples in a Spectrum of n + 2 doubles.
//
// Layout: in the time view doubles 0 .. n-1 are the samples; in the frequency
// view bin k (0 <= k <= n/2) is the pair (data[2k], data[2k+1]), real part
// first, bin 0 DC and bin n/2 Nyquist. The forward transform is scaled by 2/n,
// so a sinusoid of amplitude A shows as a bin of magnitude A; the inverse is
// not scaled, so it undoes the forward transform.
//
// The twiddles are entries of the caller's sine table, which holds a quarter
// period of sin at n points per period and is rebuilt when the size or the
// array changes; the stages read copies of the entries made at that build,
// or the table itself. The size and array of the last build are module
// state: not reentrant, one thread only. A table that the caller changes in
// between is not noticed: it must stay as the transform filled it.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns 0, or -1 without touching anything when log2_size is outside 2 .. 30.
// `data` holds 2^log2_size + 2 doubles, `sine_table` 2^log2_size / 4 + 1;
// `inverse` is 0 for the forward transform, anything else for the inverse.
int real_fft(double* data, std::int32_t log2_size, double* sine_table, int inverse);

// The inverse transform of the spectrum that holds data's bins first_bin ..
// last_bin and +0 in both doubles of every other bin: the same n + 2 doubles,
// bit for bit, as real_fft(data, log2_size, sine_table, 1) gives for that
// spectrum, zeros included, with the work that only combines zeros left
// out (docs/design.md, "The band inverse's exactness"). The bins outside
// the range are not read: they may hold anything. Returns 0, or -1
// without touching anything when log2_size is outside 2 .. 30 or the bins
// are not a range within 0 .. 2^(log2_size - 1).
[[nodiscard]] int real_fft_inverse_band(double* data, std::int32_t log2_size, double* sine_table,
                                        std::int32_t first_bin, std::int32_t last_bin);

// The transform's own storage, its tables of twiddles (2.5 MB for 2^19
// samples), built by the first call for a size: where it lies, so that a
// caller can ask the system to back it with large pages before that call.
// It starts on a boundary of PINKGEN_LARGE_PAGE_BYTES; none (null, 0
// bytes) where the kernels keep no tables of their own.
struct RealFftStorage {
    void* begin;
    std::size_t bytes;
};
RealFftStorage real_fft_storage();

// The low `bits` bits of `index` in reverse order; 0 when bits <= 0.
std::int32_t bit_reverse(std::int32_t index, std::int32_t bits);

// The step between the n/2-point complex transform and the spectrum of the
// real signal: the last step forward, the first inverse. half_size is n/2;
// sine_table holds T(0) .. T(n/4), as real_fft builds it for size n. Part
// of the interface that both forms of the kernels define, so that the tests
// can compare the step alone with the literal form's; returns 0.
int real_fft_split(double* data, const double* sine_table, std::int32_t half_size, int inverse);
