// The output file, written so that a run either leaves a complete pink3.wav
// or leaves the previous one untouched.
//
// The run writes into a new temporary file beside pink3.wav and renames it
// over pink3.wav once every byte is written. SIGHUP, SIGINT, SIGPIPE and
// SIGTERM remove the temporary file before they end the process.
#pragma once

#include <cstdint>

inline constexpr char OUTPUT_FILE_NAME[] = "pink3.wav";

// Creates the temporary file with permissions 0666 less the umask, as a new
// pink3.wav would get. Returns its descriptor, or -1 with errno set.
int output_open();

// Zeroes the first SILENCE_BYTES bytes of the sample buffer and writes them:
// one second of silence. Returns 0, or -1 with errno set.
int write_silence(int fd, std::int16_t* samples);

// Closes the file and renames it to pink3.wav. Returns 0, or -1 with errno
// set, the temporary file removed.
int output_commit(int fd);

// Closes the file and removes it; errno is kept.
void output_abort(int fd);
