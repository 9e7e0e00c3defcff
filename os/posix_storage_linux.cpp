// SPDX-License-Identifier: MIT
// The storage and the folder on Linux.
//
// The writeback of each segment starts as it is written (sync_file_range),
// while the run computes the next one, so that the flush before the name
// finds little left to write. Flushes of the data during the run were
// measured and dropped: an asynchronous flush needs an AIO context, and
// tearing one down waits for two RCU grace periods of the kernel (35 to
// 70 ms, at io_destroy or else at the process's end), more than the whole
// flush at the end that it was to hide (5 to 30 ms after these hints).
#include "posix_storage.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

void start_writeback(int fd)
{
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool folder_is_append_only(int folder)
{
    int flags = 0;
    return ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}
