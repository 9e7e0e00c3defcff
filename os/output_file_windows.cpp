// SPDX-License-Identifier: MIT
// The output file on Windows.
//
// The file is written in binary mode under a temporary name in the same
// folder (.pink3.wav.XXXXXX, or the like for the name that the run gives,
// output_open_at). Once every byte is written it is flushed to the
// disk (FlushFileBuffers) and moved over pink3.wav, replacing an existing
// file, with a move that returns only once it is on the disk
// (MOVEFILE_WRITE_THROUGH).
//
// A failing call leaves errno set and the system's error code in place
// (SetLastError), so that error_reason can read both.
//
// Ctrl-C, Ctrl-Break and closing the console run the console control
// handler on a thread of its own while the run writes. A lock hands the
// temporary file over between the two threads: the handler deletes the file
// (it is opened with FILE_SHARE_DELETE, so it can go while still open) and
// ends the process at once with the status that Ctrl-C gives, unless the
// commit has already moved the file into place. Only a forced end of the
// process (Task Manager, TerminateProcess) can leave the temporary file.
#include "output_file.h"

#include "output_leftover.h"
#include "temp_name.h"
#include "windows_error.h"
#include "windows_file_calls.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <io.h>

// The system's own calls; a test may replace them (windows_file_calls.h).
WindowsFileCalls windows_file_calls = {FlushFileBuffers, MoveFileExA};

namespace {

// The name that the complete file takes.
const char* target = OUTPUT_FILE_NAME;
// A folder ends at a slash, a backslash or a drive's colon.
constexpr char SEPARATORS[] = "/\\:";

// Guards temp_name and temp_exists between the run and the control handler.
SRWLOCK temp_lock = SRWLOCK_INIT;
TempName temp_name;
bool temp_exists;

// Deletes the temporary file; called with temp_lock held.
void delete_temp_locked()
{
    if (!temp_exists)
        return;
    if (!DeleteFileA(temp_name) && GetLastError() != ERROR_FILE_NOT_FOUND)
        note_leftover(temp_name, errno_of(GetLastError()));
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
// checks that it is free. The target was checked to give one (output_open).
void choose_temp_name(unsigned attempt)
{
    LARGE_INTEGER now {};
    QueryPerformanceCounter(&now);
    (void)make_temp_name(temp_name, target, SEPARATORS,
                         static_cast<std::uint64_t>(now.QuadPart) ^
                             (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ attempt);
}

HANDLE create_temp()
{
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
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
    return output_open_at(OUTPUT_FILE_NAME);
}

int output_open_at(const char* name)
{
    TempName checked;
    if (make_temp_name(checked, name, SEPARATORS, 0) < 0) {
        SetLastError(ERROR_SUCCESS);
        return -1;
    }
    target = name;
    AcquireSRWLockExclusive(&temp_lock);
    const HANDLE file = create_temp();
    const DWORD error = GetLastError();
    temp_exists = file != INVALID_HANDLE_VALUE;
    ReleaseSRWLockExclusive(&temp_lock);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of(error);
        SetLastError(error);
        return -1;
    }
    // The C library's descriptor owns the handle from here on.
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        remove_temp();
        errno = EMFILE;
        SetLastError(ERROR_SUCCESS);
        return -1;
    }
    // From here on a system error code comes from the run's own writes.
    SetLastError(ERROR_SUCCESS);
    return fd;
}

namespace {

// A filesystem that cannot flush (some network redirectors, wine on a
// filesystem without fsync) refuses with one of these: the storage promises
// no more than the data it has taken, and the run goes on.
bool flush_unsupported(DWORD error)
{
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER;
}

// The data on the disk, then the file closed; the system's error code of a
// failure, or ERROR_SUCCESS.
DWORD flush_and_close(int fd)
{
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD error = ERROR_SUCCESS;
    if (!windows_file_calls.flush_file_buffers(file) && !flush_unsupported(GetLastError()))
        error = GetLastError();
    SetLastError(ERROR_SUCCESS);
    if (_close(fd) != 0 && error == ERROR_SUCCESS)
        error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_INVALID_HANDLE;
    return error;
}

} // namespace

int output_commit(int fd)
{
    AcquireSRWLockExclusive(&temp_lock);
    DWORD error = flush_and_close(fd);
    const DWORD move_flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (error == ERROR_SUCCESS && !windows_file_calls.move_file_ex(temp_name, target, move_flags))
        error = GetLastError();
    if (error == ERROR_SUCCESS)
        temp_exists = false;
    else
        delete_temp_locked();
    ReleaseSRWLockExclusive(&temp_lock);
    if (error == ERROR_SUCCESS)
        return 0;
    errno = errno_of(error);
    SetLastError(error);
    return -1;
}

// Why a write failed. The C library's _write reports a write that the disk
// took only in part as EINVAL, without the system's reason; one more byte
// written to the file, which output_abort removes next, leaves the system's
// own reason for error_reason to read.
ErrorReason output_failure_reason(int fd, int error)
{
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if ((error == EINVAL || error == EIO) && file != INVALID_HANDLE_VALUE) {
        const unsigned char probe = 0;
        DWORD written = 0;
        WriteFile(file, &probe, 1, &written, nullptr);
    }
    return error_reason(error);
}

// NTFS extends a file in large runs as it grows.
void output_reserve(int, long long) {}

// Windows writes the cache back on its own schedule.
void output_segment_written(int) {}

void output_abort(int fd)
{
    const int error = errno;
    _close(fd);
    remove_temp();
    errno = error;
}
