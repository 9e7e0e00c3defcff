// SPDX-License-Identifier: MIT
// The temporary file's name, shared by the platforms' output modules (os
// only; the modules' common interface is output_file.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The temporary file lies in the folder of the name it will take, and says
// what it is: for "dir/name" it is "dir/.name.XXXXXX", the X's made letters
// and digits (for pink3.wav, ".pink3.wav.XXXXXX").
inline constexpr char TEMP_SUFFIX[] = ".XXXXXX";
// Room for a name and its folder as long as a path may be on any of the
// systems, with its temporary dot and suffix.
inline constexpr std::size_t TEMP_NAME_BYTES = 4096 + 2 + sizeof TEMP_SUFFIX;
using TempName = char[TEMP_NAME_BYTES];

// pink3.wav's: ".pink3.wav.XXXXXX".
inline constexpr char TEMP_TEMPLATE[] = ".pink3.wav.XXXXXX";

// How many names a run tries before it gives up on a folder where each is
// taken.
inline constexpr unsigned NAME_ATTEMPTS = 100;

// The temporary name for a file that will be `target`, its folder being
// what comes before the last of `separators` in it (the system's), with the
// suffix's letters and digits drawn from `seed`, which the caller makes
// differ from run to run and from try to try. Returns the length of the
// folder's part (up to and with its separator; 0 for the current folder),
// or -1 with errno set: ENAMETOOLONG where the name would not fit, EISDIR
// where `target` names a folder (it is empty or ends with a separator).
[[nodiscard]] int make_temp_name(TempName& name, const char* target, const char* separators, std::uint64_t seed);

// The temporary name for pink3.wav, in the current folder.
void make_temp_name(TempName& name, std::uint64_t seed);
