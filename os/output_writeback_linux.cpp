// Linux starts the writeback of a file's dirty pages without waiting for it.
#include "output_file.h"

#include <fcntl.h>

void output_start_writeback(int fd)
{
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}
