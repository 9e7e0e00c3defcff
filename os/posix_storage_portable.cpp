// SPDX-License-Identifier: MIT
// The storage and the folder on POSIX systems other than Linux: no portable
// writeback hint, and no portable way to ask for the folder's attributes (a
// rename that an append-only folder refuses fails the run).
#include "posix_storage.h"

void start_writeback(int) {}

bool folder_is_append_only(int)
{
    return false;
}
