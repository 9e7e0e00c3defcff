// SPDX-License-Identifier: MIT
#include "stdout_status.h"

#include <cerrno>
#include <cstdio>

namespace {

// The reason of the first failed write to standard output; error 0 while
// none.
ErrorReason first_error;

void keep_first(int error)
{
    if (first_error.error == 0)
        first_error = error != 0 ? error_reason(error) : ErrorReason{EIO, 0};
}

} // namespace

void stdout_note_error()
{
    if (std::ferror(stdout))
        keep_first(errno);
}

int stdout_finish()
{
    stdout_note_error();
    // Where buffering held the lines back, the failure shows only now.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        keep_first(errno);
    if (std::fclose(stdout) != 0)
        keep_first(errno);
    if (first_error.error == 0)
        return 0;
    errno = first_error.error;
    return -1;
}

ErrorReason stdout_first_error()
{
    return first_error;
}
