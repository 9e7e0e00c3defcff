// The output file, written so that a run either leaves a complete pink3.wav
// or leaves the previous one untouched, and no partial file under any name.
//
// The run writes a new file beside pink3.wav, in binary mode, and puts it in
// place of pink3.wav (replacing an existing file) only once every byte is
// written. How the file stays out of sight until then, and which ways of
// ending the process still remove it, is the platform's: one implementation
// per system, chosen by the build.
#pragma once

inline constexpr char OUTPUT_FILE_NAME[] = "pink3.wav";

// Creates the new file with permissions 0666 less the umask, as a new
// pink3.wav would get. Returns its descriptor, or -1 with errno set.
[[nodiscard]] int output_open();

// Asks the system to start writing what the file holds so far to the disk,
// without waiting for it, so that the disk works while the run computes and
// the final rename does not wait for the whole file. A hint: where the
// system has no such call, or refuses it, nothing happens.
void output_start_writeback(int fd);

// Closes the file and puts it in place of pink3.wav. Returns 0, or -1 with
// errno set and the new file removed.
[[nodiscard]] int output_commit(int fd);

// Closes the file and removes it; errno is kept.
void output_abort(int fd);

// A temporary file that output_commit or output_abort could not remove,
// with the reason (an errno value); `name` is null when there is none.
struct OutputLeftover {
    const char* name;
    int error;
};
OutputLeftover output_leftover();
