// SPDX-License-Identifier: MIT
// The storage and the folder on Linux.
//
// The file's blocks are allocated in one call before the first sample
// (fallocate, as unwritten extents past the end of the file): the writes
// then neither reserve nor later allocate blocks one by one, about a twentieth
// of the run's cpu time on ext4.
//
// The writeback of each segment starts as it is written (sync_file_range),
// while the run computes the next one, so that the flush before the name
// finds little left to write (docs/design.md, "The output file", says why
// the run flushes nothing else before the end).
#include "posix_storage.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

void reserve_storage(int fd, long long bytes)
{
    fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

void start_writeback(int fd)
{
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool folder_is_append_only(int folder)
{
    int flags = 0;
    return ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}
