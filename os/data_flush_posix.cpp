// The output file's way to the storage on POSIX systems without an
// asynchronous flush the run could use: one flush at the end.
#include "data_flush.h"

#include <cerrno>
#include <unistd.h>

int data_flush_segment(int)
{
    return 0;
}

int data_flush_finish(int fd)
{
    if (fdatasync(fd) != 0 && !flush_unsupported(errno))
        return -1;
    return 0;
}

// No portable way to ask; a rename that such a folder refuses fails the run.
bool folder_is_append_only(int)
{
    return false;
}
