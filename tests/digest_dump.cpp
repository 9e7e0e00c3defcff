// SPDX-License-Identifier: MIT
// Writes the run's intermediate doubles into a folder, one file per array,
// each double least significant byte first, for check_digests.cmake to hash.
//   digest_dump FOLDER
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>

#include "double_bits.h"
#include "pink_spectrum.h"
#include "random_source.h"
#include "real_fft.h"
#include "segment_render.h"

namespace {

double noise[FFT_SIZE];
double small[512 + 2];
Spectrum spectrum;
Spectrum master;
double weights[BIN_COUNT + 1];
SineTable table;
SampleBuffer samples;
double platform_sin[SINE_TABLE_LENGTH];

std::string folder;

bool dump(const char* name, const double* values, std::int32_t count)
{
    const std::string path = folder + "/" + name + ".bin";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        const auto bits = double_bits(values[i]);
        unsigned char bytes[8];
        for (int b = 0; b < 8; ++b)
            bytes[b] = static_cast<unsigned char>(bits >> (8 * b));
        std::fwrite(bytes, 1, sizeof bytes, file);
    }
    return std::fclose(file) == 0;
}

// The platform's sin at the arguments of the transform's table for
// 2^log2_size points, i * (2pi / 2^log2_size) for i = 0 .. 2^log2_size / 4,
// by a plain loop apart from the table's own code. Where these are the
// pinned doubles, the digests that take their twiddles from that table
// must match; where they differ, those digests skip.
bool dump_platform_sin(const char* name, std::int32_t log2_size)
{
    const std::int32_t size = std::int32_t{1} << log2_size;
    const double step = 2.0 * std::numbers::pi / static_cast<double>(size);
    for (std::int32_t i = 0; i <= size / 4; ++i)
        platform_sin[i] = std::sin(static_cast<double>(i) * step);
    return dump(name, platform_sin, size / 4 + 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: digest_dump FOLDER\n");
        return 2;
    }
    folder = argv[1];
    bool ok = dump_platform_sin("sin524288", FFT_LOG2_SIZE);
    ok &= dump_platform_sin("sin512", 9);

    // The run's noise, then the source put back to its seeds so that the
    // master spectrum below is built from the same noise.
    const RandomState seeds = random_state;
    white_noise_fill(noise, FFT_SIZE);
    random_state = seeds;
    ok &= dump("noise", noise, FFT_SIZE);

    std::copy(noise, noise + 512, small);
    real_fft(small, 9, table, 0);
    ok &= dump("fft512", small, 514);
    real_fft(small, 9, table, 1);
    ok &= dump("ifft512", small, 512);
    ok &= dump("sine_table512", table, 512 / 4 + 1);

    std::copy(noise, noise + FFT_SIZE, spectrum);
    real_fft(spectrum, FFT_LOG2_SIZE, table, 0);
    ok &= dump("fft524288", spectrum, SPECTRUM_LENGTH);
    ok &= dump("sine_table", table, SINE_TABLE_LENGTH);

    build_pink_spectrum(master, weights, table);
    ok &= dump("weights", weights, BIN_COUNT + 1);
    ok &= dump("master", master, SPECTRUM_LENGTH);

    std::copy(master, master + SPECTRUM_LENGTH, spectrum);
    render_segment(spectrum, samples, table);
    ok &= dump("full_band_signal", spectrum, FFT_SIZE);
    const double energy = segment_energy(spectrum);
    const double energy_gain[2] = {energy, segment_gain(energy)};
    ok &= dump("energy_gain", energy_gain, 2);

    if (!ok) {
        std::perror("digest_dump");
        return 1;
    }
    return 0;
}
