// SPDX-License-Identifier: MIT
// On Windows the C library knows less than the system: its _write gives
// EINVAL for a full disk, a closed pipe and every device or network fault,
// and EBADF for a write that the system refused, while the system's own
// error code says why.
#include "error_reason.h"
#include "windows_error.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Codes that the system documents and mingw-w64's headers lack.
constexpr DWORD NO_SUCH_DEVICE = 433;          // ERROR_NO_SUCH_DEVICE
constexpr DWORD DISK_QUOTA_EXCEEDED = 1295;    // ERROR_DISK_QUOTA_EXCEEDED

// 0 for a code that no errno value names.
int errno_or_zero(unsigned long code)
{
    switch (code) {
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
    case DISK_QUOTA_EXCEEDED: case ERROR_NOT_ENOUGH_QUOTA:
        return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_BROKEN_PIPE: case ERROR_NO_DATA: case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    // The medium or the device failed: what a POSIX system reports as EIO.
    case ERROR_NOT_READY: case ERROR_CRC: case ERROR_SEEK: case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT: case ERROR_READ_FAULT: case ERROR_GEN_FAILURE: case ERROR_IO_DEVICE:
    case ERROR_DISK_OPERATION_FAILED: case ERROR_FILE_CORRUPT: case ERROR_DISK_CORRUPT:
    // The network below a shared folder failed: EIO too, as on a POSIX
    // network filesystem.
    case ERROR_NETNAME_DELETED: case ERROR_UNEXP_NET_ERR: case ERROR_BAD_NET_RESP:
    case ERROR_NET_WRITE_FAULT: case ERROR_NETWORK_BUSY: case ERROR_SEM_TIMEOUT:
    case ERROR_VC_DISCONNECTED: case ERROR_CONNECTION_ABORTED: case ERROR_NETWORK_UNREACHABLE:
        return EIO;
    // The device is gone: pulled out, switched off, or never there.
    case ERROR_DEVICE_NOT_CONNECTED: case NO_SUCH_DEVICE: case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_REMOVED: case ERROR_BAD_UNIT:
        return ENXIO;
    default:
        return 0;
    }
}

} // namespace

int errno_of(unsigned long code)
{
    const int error = errno_or_zero(code);
    return error != 0 ? error : EIO;
}

// The C library's imprecise errno values: EINVAL or EIO for a write that
// failed below it, and EBADF where the system denied access. A code that
// errno cannot name is kept, with EIO as its errno value.
ErrorReason error_reason(int error)
{
    const DWORD code = GetLastError();
    const bool imprecise = error == EINVAL || error == EIO || (error == EBADF && code == ERROR_ACCESS_DENIED);
    if (code == ERROR_SUCCESS || !imprecise)
        return ErrorReason{error, 0};
    const int named = errno_or_zero(code);
    return named != 0 ? ErrorReason{named, 0} : ErrorReason{EIO, code};
}

// The system's message without its closing full stop and line end, as the
// C library's texts are; its number where the system has no message.
const char* error_reason_text(const ErrorReason& reason)
{
    if (reason.system_code == 0)
        return std::strerror(reason.error);
    static char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  reason.system_code, 0, text, sizeof text, nullptr);
    while (length > 0 && std::strchr(" .\r\n", text[length - 1]))
        --length;
    text[length] = '\0';
    if (length == 0)
        std::snprintf(text, sizeof text, "system error %lu", reason.system_code);
    return text;
}
