// SPDX-License-Identifier: MIT
#include "temp_name.h"

#include "output_file.h"

#include <cerrno>
#include <cstring>

namespace {

// The characters that vary: the suffix less its terminator and its first character, which stays as
// it is.
constexpr std::size_t SUFFIX_LENGTH = sizeof TEMP_SUFFIX - 2;

} // namespace

// Returns the length of the folder part, separator included: "dir/a.wav" gives 4 and a name that
// starts "dir/.a.wav"; a bare name gives 0.
int make_temp_name(TempName& name, const char* target, const char* separators, std::uint64_t seed)
{
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::size_t length = std::strlen(target);
    std::size_t folder = length;
    while (folder > 0 && std::strchr(separators, target[folder - 1]) == nullptr)
        --folder;
    // The target is empty or ends in a separator, so no file name is left.
    if (folder == length) {
        errno = EISDIR;
        return -1;
    }
    // The 1 is the added dot; sizeof counts the terminator, so an exact fit passes.
    if (length + 1 + sizeof TEMP_SUFFIX > sizeof name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(name, target, folder);
    name[folder] = '.';
    std::memcpy(name + folder + 1, target + folder, length - folder);
    char* suffix = name + length + 1;
    std::memcpy(suffix, TEMP_SUFFIX, sizeof TEMP_SUFFIX);
    ++suffix;
    for (std::size_t i = 0; i < SUFFIX_LENGTH; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of a generator modulo 2^64 repeat soon, so the high 31 choose.
        suffix[i] = LETTERS[(seed >> 33) % (sizeof LETTERS - 1)];
    }
    return static_cast<int>(folder);
}

void make_temp_name(TempName& name, std::uint64_t seed)
{
    (void)make_temp_name(name, OUTPUT_FILE_NAME, "/", seed);
}
