// The POSIX output file's way to the storage, and what its folder allows:
// the part of the POSIX module that differs between systems, one file per
// system, chosen by the build (data_flush_linux.cpp: flushes overlapped with
// the run and the folder's append-only attribute; data_flush_posix.cpp: one
// flush at the end). os only.
#pragma once

#include <cerrno>

// A flush that the filesystem does not support: the storage cannot promise
// more than it has, and the run goes on.
inline bool flush_unsupported(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Called after each segment is written to `fd`. Returns 0, or -1 with errno
// set when a flush started earlier reported that data may be lost.
[[nodiscard]] int data_flush_segment(int fd);

// Waits for the flushes started, then flushes what the file holds
// (fdatasync); an unsupported flush counts as done. Returns 0, or -1 with
// errno set.
[[nodiscard]] int data_flush_finish(int fd);

// True when the folder open as `folder` lets no name go (Linux's
// append-only attribute), so that no file in it can be replaced. errno may
// change.
bool folder_is_append_only(int folder);
