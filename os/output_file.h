// SPDX-License-Identifier: MIT
// The output file, written so that a run either leaves a complete pink3.wav
// (or the file it names, output_open_at) on the storage or leaves the
// previous one untouched, and no partial file under any name.
//
// The run writes a new file beside pink3.wav, in binary mode, and puts it in
// place of pink3.wav (replacing an existing file) only once every byte is
// written and the storage has taken it: the file's data is flushed before it
// takes the name, and, where the system flushes folders, the folder once the
// name is in place (Windows flushes none: its rename writes through). How
// the file stays out of sight until then, and which ways of ending the
// process still remove it, is the platform's: one implementation per system,
// chosen by the build.
#pragma once

#include "error_reason.h"

inline constexpr char OUTPUT_FILE_NAME[] = "pink3.wav";

// How the process meets signals (on Windows, console events) for the whole
// run, set once, first thing in main, before the file exists: an event that
// would end the run removes the temporary file first, and a file-size limit
// fails a write (EFBIG) instead of ending the process.
void output_install_signal_policy();

// Creates the new file with permissions 0666 less the umask, as a new
// pink3.wav would get. Returns its descriptor, or -1 with errno set (then
// error_reason gives the reason).
[[nodiscard]] int output_open();

// The same for a file that takes `name` (a path; it must live until the
// commit) instead of pink3.wav: written beside it, in its folder, and put
// in its place as pink3.wav is. A symlink at the name is replaced, not
// followed, as at pink3.wav; a name that holds a device, a pipe or a socket
// is refused with EEXIST, and one that ends with the folder's separator
// with EISDIR. One file at a time: the next open comes after the commit or
// the abort.
[[nodiscard]] int output_open_at(const char* name);

// Called once, before the samples are written, with the length that the
// complete file will have. Where the system can, sets that much storage
// aside for the file at once, its size unchanged, so that each write finds
// its blocks allocated instead of reserving them one at a time. A hint: where
// it cannot (or the storage is short), the writes go on as before and report
// what fails.
void output_reserve(int fd, long long bytes);

// Called after each segment is written. Where the system can, starts the
// written data on its way to the disk while the run computes, so that the
// flush before the name does not wait for the whole file. A hint: a
// writeback error shows at that flush.
void output_segment_written(int fd);

// Flushes the file's data, puts it in place of pink3.wav, flushes the folder
// where the system flushes folders, and closes the file: before it takes
// the name, or, where it is linked straight to pink3.wav, after the
// folder's flush. Both the data and the new name then survive a power cut
// as far as the filesystem can keep them. A flush that the filesystem does
// not support counts as done: the storage promises no more.
// Returns 0, or -1 with errno set (then error_reason gives the reason):
// before the name is in place, with the new file removed and pink3.wav as it
// was; after it (a failed flush of the folder, or on a filesystem that
// reports a late error at the close), with the new file complete under its
// name.
[[nodiscard]] int output_commit(int fd);

// Why a call on the file failed, for the report: `error` is the errno it
// left. Called before output_abort, while the file is open: where the C
// library gave only a vague errno (Windows' _write, after a write that the
// disk took only in part), one more byte is written to the file, which
// output_abort removes next, so that the system's own reason can be read.
[[nodiscard]] ErrorReason output_failure_reason(int fd, int error);

// Closes the file and removes it; errno is kept.
void output_abort(int fd);
