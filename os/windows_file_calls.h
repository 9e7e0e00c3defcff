// SPDX-License-Identifier: MIT
// The two system calls through which the Windows output module commits its
// file: the flush of the file's data and the move over pink3.wav. They are
// the system's own; a test may put recording ones in their place, to see
// what no filesystem shows, such as the move's write-through flag.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

struct WindowsFileCalls {
    BOOL(WINAPI* flush_file_buffers)(HANDLE file);
    BOOL(WINAPI* move_file_ex)(LPCSTR from, LPCSTR to, DWORD flags);
};

extern WindowsFileCalls windows_file_calls;
