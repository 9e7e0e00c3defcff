// SPDX-License-Identifier: MIT
#include "temp_name.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr std::size_t SUFFIX_LENGTH = 6;
static_assert(sizeof TEMP_TEMPLATE > SUFFIX_LENGTH);

} // namespace

void make_temp_name(TempName& name, std::uint64_t seed)
{
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::memcpy(name, TEMP_TEMPLATE, sizeof TEMP_TEMPLATE);
    // The template takes 18 bytes with its null, so the suffix starts at 18 - 1 - 6 = 11.
    char* suffix = name + sizeof TEMP_TEMPLATE - 1 - SUFFIX_LENGTH;
    for (std::size_t i = 0; i < SUFFIX_LENGTH; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator modulo 2^64 repeat after short periods, so higher ones pick
        // the letter.
        suffix[i] = LETTERS[(seed >> 33) % (sizeof LETTERS - 1)];
    }
}
