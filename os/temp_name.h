// SPDX-License-Identifier: MIT
// The temporary file's name, shared by the platforms' output modules (os
// only; the modules' common interface is output_file.h).
#pragma once

#include <cstdint>

// The temporary file's name says what it is; the X's become letters and digits.
inline constexpr char TEMP_TEMPLATE[] = ".pink3.wav.XXXXXX";
using TempName = char[sizeof TEMP_TEMPLATE];

// How many names a run tries before it gives up on a folder where each is
// taken.
inline constexpr unsigned NAME_ATTEMPTS = 100;

// The template with its X's replaced by letters and digits drawn from
// `seed`, which the caller makes differ from run to run and from try to try.
void make_temp_name(TempName& name, std::uint64_t seed);
