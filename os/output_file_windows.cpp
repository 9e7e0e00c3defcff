// The output file on Windows.
//
// The file is written in binary mode under a temporary name in the same
// folder (.pink3.wav.XXXXXX) and moved over pink3.wav, replacing an existing
// file, once every byte is written.
//
// Ctrl-C, Ctrl-Break and closing the console run the console control
// handler on a thread of its own while the run writes. A lock hands the
// temporary file over between the two threads: the handler deletes the file
// (it is opened with FILE_SHARE_DELETE, so it can go while still open) and
// ends the process at once with the status that Ctrl-C gives, unless the
// commit has already moved the file into place. Only a forced end of the
// process (Task Manager, TerminateProcess) can leave the temporary file.
#include "output_file.h"

#include "error_reason.h"
#include "temp_name.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>

namespace {

// Guards temp_name and temp_exists between the run and the control handler.
SRWLOCK temp_lock = SRWLOCK_INIT;
TempName temp_name;
bool temp_exists;

// The C library's errno for the system's error codes that a run can meet;
// main reports errno.
int errno_of(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_BROKEN_PIPE: case ERROR_NO_DATA: case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    default:
        return EIO;
    }
}

// Deletes the temporary file; called with temp_lock held.
void delete_temp_locked()
{
    if (!temp_exists)
        return;
    if (!DeleteFileA(temp_name) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        note_leftover(temp_name, errno_of(GetLastError()));
    }
    temp_exists = false;
}

BOOL WINAPI remove_temp_and_exit(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT: case CTRL_BREAK_EVENT: case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT: case CTRL_SHUTDOWN_EVENT:
        AcquireSRWLockExclusive(&temp_lock);
        if (temp_exists)
            DeleteFileA(temp_name);
        // Ends every thread at once: the run cannot go on writing or
        // committing behind the handler's back. The lock is never released.
        TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
        return TRUE;
    default:
        return FALSE;
    }
}

// A name that differs from run to run and from try to try; CREATE_NEW
// checks that it is free.
void choose_temp_name(unsigned attempt)
{
    LARGE_INTEGER now {};
    QueryPerformanceCounter(&now);
    make_temp_name(temp_name, static_cast<std::uint64_t>(now.QuadPart) ^
                                  (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ attempt);
}

HANDLE create_temp()
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        choose_temp_name(attempt);
        const HANDLE file = CreateFileA(temp_name, GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

void remove_temp()
{
    AcquireSRWLockExclusive(&temp_lock);
    delete_temp_locked();
    ReleaseSRWLockExclusive(&temp_lock);
}

} // namespace

void output_install_signal_policy()
{
    SetConsoleCtrlHandler(remove_temp_and_exit, TRUE);
}

int output_open()
{
    AcquireSRWLockExclusive(&temp_lock);
    const HANDLE file = create_temp();
    const DWORD error = GetLastError();
    temp_exists = file != INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&temp_lock);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of(error);
        return -1;
    }
    // The C library's descriptor owns the handle from here on.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        remove_temp();
        errno = EMFILE;
        return -1;
    }
    // From here on a system error code comes from the run's own writes.
    SetLastError(ERROR_SUCCESS);
    return fd;
}

int output_commit(int fd)
{
    AcquireSRWLockExclusive(&temp_lock);
    int result = _close(fd);
    int error = errno;
    if (result == 0 && !MoveFileExA(temp_name, OUTPUT_FILE_NAME, MOVEFILE_REPLACE_EXISTING)) {
        result = -1;
        error = errno_of(GetLastError());
    }
    if (result == 0)
        temp_exists = false;
    else
        delete_temp_locked();
    ReleaseSRWLockExclusive(&temp_lock);
    errno = error;
    return result;
}

namespace {

// Why a write failed. The C library's _write reports a write that the disk
// took only in part as EINVAL, without the system's reason; one more byte
// written to the file, which is removed next, leaves the system's own reason
// for error_reason to read.
int write_failure_reason(int fd, int error)
{
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if ((error == EINVAL || error == EIO) && file != INVALID_HANDLE_VALUE) {
        const unsigned char probe = 0;
        DWORD written = 0;
        WriteFile(file, &probe, 1, &written, nullptr);
    }
    return error_reason(error);
}

} // namespace

// Windows writes the cache back on its own schedule.
int output_segment_written(int)
{
    return 0;
}

void output_abort(int fd)
{
    const int error = write_failure_reason(fd, errno);
    _close(fd);
    remove_temp();
    errno = error;
}

// The C library's _write reports a write that the disk could not take in
// full, and a pipe whose reader has gone, as EINVAL (or EIO), while the
// system's own error code says why.
int error_reason(int error)
{
    const DWORD system = GetLastError();
    if ((error == EINVAL || error == EIO) && system != ERROR_SUCCESS && errno_of(system) != EIO)
        return errno_of(system);
    return error;
}
