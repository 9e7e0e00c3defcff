// SPDX-License-Identifier: MIT
// Storage of its own for standard output, so that the report goes out in one
// piece even where the C library cannot allocate a buffer (a tight memory
// limit): one implementation per system, chosen by the build.
#pragma once

// Gives standard output a buffer of the run's static storage, in the mode
// that the C library would have chosen: line by line on a terminal or where
// the environment asked for it (stdbuf -oL), in one piece to a pipe or a
// file. A stream that already has a buffer, or none by request (stdbuf
// -o0), is left as it is. Called before anything is printed.
void stdout_give_storage();

// The size of that buffer: the whole report, 74 lines of about 4 kB, fits.
inline constexpr int STDOUT_STORAGE_BYTES = 8192;
