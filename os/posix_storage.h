// SPDX-License-Identifier: MIT
// What the POSIX output module asks of the storage and the folder that
// differs between systems, one file per system, chosen by the build:
// posix_storage_linux.cpp (the writeback hint, the folder's append-only
// attribute) and posix_storage_portable.cpp (neither: every other POSIX
// system, and the WebAssembly build). os only.
#pragma once

// Sets aside `bytes` of storage for the file from its start, without
// changing its size or writing anything, where the filesystem can do so at
// once (Linux's fallocate). A hint: it fails quietly, the writes report what
// the storage refuses. Never emulated by writing zeros (as posix_fallocate
// may): that would write the file twice.
void reserve_storage(int fd, long long bytes);

// Called after each segment is written to `fd`: starts the writeback of what
// the file holds so far, without waiting for it, so that the flush before
// the name waits only for the last segments and the storage's own flush. A
// hint: its result is no flush's, since a writeback error shows at the flush.
void start_writeback(int fd);

// True when the folder open as `folder` lets no name go (Linux's
// append-only attribute), so that no file in it can be replaced. A folder
// whose attributes cannot be read (a filesystem without them) is not.
bool folder_is_append_only(int folder);
