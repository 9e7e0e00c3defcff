// The output file, written so that a run either leaves a complete pink3.wav
// or leaves the previous one untouched, and no partial file under any name.
//
// The run writes a new file beside pink3.wav, in binary mode, and puts it in
// place of pink3.wav (replacing an existing file) only once every byte is
// written. How the file stays out of sight until then, and which ways of
// ending the process still remove it, is the platform's: one implementation
// per system, chosen by the build.
#pragma once

#include "error_reason.h"

inline constexpr char OUTPUT_FILE_NAME[] = "pink3.wav";

// Creates the new file with permissions 0666 less the umask, as a new
// pink3.wav would get. Returns its descriptor, or -1 with errno set (then
// error_reason gives the reason).
[[nodiscard]] int output_open();

// Asks the system to start writing what the file holds so far to the disk,
// without waiting for it, so that the disk works while the run computes and
// the final rename does not wait for the whole file. A hint: where the
// system has no such call, or refuses it, nothing happens.
void output_start_writeback(int fd);

// Flushes the file to the disk, closes it and puts it in place of pink3.wav,
// so that both the data and the new name survive a power cut as far as the
// filesystem can keep them. Returns 0, or -1 with errno set and the new file
// removed (then error_reason gives the reason).
[[nodiscard]] int output_commit(int fd);

// Why a call on the file failed, for the report: `error` is the errno it
// left. Called before output_abort, while the file is open: where the C
// library gave only a vague errno (Windows' _write, after a write that the
// disk took only in part), one more byte is written to the file, which
// output_abort removes next, so that the system's own reason can be read.
[[nodiscard]] ErrorReason output_failure_reason(int fd, int error);

// Closes the file and removes it; errno is kept.
void output_abort(int fd);
