// SPDX-License-Identifier: MIT
// Writes the RIFF/WAVE header from the header record, field by field and
// least significant byte first, whatever the host's byte order.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all `count` bytes at the descriptor's position: a short write goes on
// with the rest, an interrupted one is retried, and one that writes nothing
// fails with EIO. Returns 0, or -1 with errno set.
[[nodiscard]] int wave_write_bytes(int fd, const void* bytes, std::size_t count);

// The 4 (2) bytes of the value, bits 0-7 first, in one call of
// wave_write_bytes (one write unless the system takes fewer bytes). Return 0,
// or -1 with errno set.
[[nodiscard]] int write_le32(int fd, std::int32_t value);
[[nodiscard]] int write_le16(int fd, std::int16_t value);

// Writes `count` signed 16-bit samples, each least significant byte first,
// in one call of wave_write_bytes. The samples are serialised by shifts
// where they stand, so the buffer holds the file's bytes afterwards: the
// same values on a little-endian host, where this is the identity, and
// byte-swapped ones elsewhere. Returns 0, or -1 with errno set.
[[nodiscard]] int wave_write_samples_in_place(int fd, std::int16_t* samples, std::size_t count);

// Defaults fmt_size to 16 if it is 0 and writes the header. Returns its length
// in bytes: 44, or fmt_size + 28 when fmt_size exceeds 16. Returns -1 when a
// write fails (errno set), and -1 with errno EINVAL, writing nothing, when
// fmt_size is outside 16 .. 16 + WAVE_FORMAT_EXTRA_SIZE.
[[nodiscard]] int wave_write_header(int fd);
