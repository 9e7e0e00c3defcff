// What the platforms' output modules share: the temporary file's name and
// the record of one that a failure could not remove (os only; the modules'
// common interface is output_file.h).
#pragma once

#include <cstdint>

#include "output_file.h"

// The temporary file's name says what it is; the X's become letters and digits.
inline constexpr char TEMP_TEMPLATE[] = ".pink3.wav.XXXXXX";
using TempName = char[sizeof TEMP_TEMPLATE];

// The template with its X's replaced by letters and digits drawn from
// `seed`, which the caller makes differ from run to run and from try to try.
void make_temp_name(TempName& name, std::uint64_t seed);

// Keeps `name` and `error` (an errno value) for output_leftover.
void note_leftover(const TempName& name, int error);
