// SPDX-License-Identifier: MIT
// The temporary file's name: the template's length and dot, letters and
// digits in place of its X's, and names that differ from seed to seed.
#include "temp_name.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

constexpr std::string_view PREFIX = ".pink3.wav.";
constexpr std::size_t SUFFIX = 6;
constexpr std::string_view ALPHABET = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::string name_of(std::uint64_t seed)
{
    TempName name;
    std::memset(name, '#', sizeof name);
    make_temp_name(name, seed);
    return std::string(name, std::find(name, name + sizeof name, '\0'));
}

} // namespace

// A hidden name beside pink3.wav that says what it is, as long as the
// template, its six last characters letters or digits (safe on every
// filesystem and in every shell), and the buffer ends with the name.
TEST(TempName, IsTheTemplateWithLettersAndDigits)
{
    EXPECT_EQ(std::string_view(TEMP_TEMPLATE), std::string(PREFIX) + "XXXXXX");
    for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0xFFFFFFFFFFFFFFFF},
                                     std::uint64_t{0x123456789ABCDEF0}}) {
        SCOPED_TRACE(seed);
        const std::string name = name_of(seed);
        ASSERT_EQ(name.size(), PREFIX.size() + SUFFIX);
        EXPECT_EQ(name.substr(0, PREFIX.size()), PREFIX);
        EXPECT_EQ(name.find_first_not_of(ALPHABET, PREFIX.size()), std::string::npos) << name;
    }
}

// Each place of the suffix takes every letter and digit about as often as
// any other, independently of its neighbour, and the seeds that a run tries
// one after another (its time and pid with the attempt in the low bits)
// give different names, as do seeds one bit apart anywhere.
TEST(TempName, SpreadsOverTheAlphabetAndTheSeeds)
{
    constexpr int NAMES = 200 * static_cast<int>(ALPHABET.size());
    int uses[SUFFIX][ALPHABET.size()] = {};
    int same_as_neighbour = 0;
    std::set<std::string> names;
    for (int seed = 0; seed < NAMES; ++seed) {
        const std::string name = name_of(static_cast<std::uint64_t>(seed));
        names.insert(name);
        for (std::size_t i = 0; i < SUFFIX; ++i) {
            ++uses[i][ALPHABET.find(name[PREFIX.size() + i])];
            same_as_neighbour += i > 0 && name[PREFIX.size() + i] == name[PREFIX.size() + i - 1];
        }
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(NAMES));
    // 200 expected of each, give or take 14: the bounds lie near six
    // standard deviations away.
    for (std::size_t i = 0; i < SUFFIX; ++i)
        for (std::size_t c = 0; c < ALPHABET.size(); ++c)
            EXPECT_TRUE(uses[i][c] > 120 && uses[i][c] < 280)
                << "'" << ALPHABET[c] << "' " << uses[i][c] << " times at place " << i;
    // 5 neighbours a name, equal once in 62 times.
    EXPECT_GT(same_as_neighbour, NAMES * 5 / 62 / 2);
    EXPECT_LT(same_as_neighbour, NAMES * 5 / 62 * 2);

    for (const std::uint64_t base : {std::uint64_t{0}, std::uint64_t{0x3B9AC9FF} << 30 ^ std::uint64_t{4242} << 20}) {
        std::set<std::string> tries;
        for (unsigned attempt = 0; attempt < NAME_ATTEMPTS; ++attempt)
            tries.insert(name_of(base ^ attempt));
        EXPECT_EQ(tries.size(), NAME_ATTEMPTS) << "from " << base;
        std::set<std::string> flipped = {name_of(base)};
        for (int bit = 0; bit < 64; ++bit)
            flipped.insert(name_of(base ^ std::uint64_t{1} << bit));
        EXPECT_EQ(flipped.size(), 65u) << "from " << base;
    }
}
