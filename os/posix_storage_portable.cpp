// SPDX-License-Identifier: MIT
// The storage and the folder on POSIX systems other than Linux: no portable
// way to set storage aside without writing it, no portable writeback hint,
// and no portable way to ask for the folder's attributes (a
// rename that an append-only folder refuses fails the run).
#include "posix_storage.h"

void reserve_storage(int, long long) {}

void start_writeback(int) {}

bool folder_is_append_only(int)
{
    return false;
}
