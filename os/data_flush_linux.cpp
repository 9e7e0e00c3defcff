// The output file's way to the storage on Linux.
//
// A flush at the end alone would wait for the storage below to take the
// whole file. The writeback of each segment starts as it is written
// (sync_file_range), and every other segment the run starts an asynchronous
// flush of the file's data through Linux AIO (IOCB_CMD_FDSYNC), which the
// kernel runs in a workqueue of its own while the run computes; the process
// keeps its one thread. A writeback error is reported once, to whichever
// flush sees it first, so the result of every flush started is collected
// and checked, and the last fdatasync before the name finds less to do.
//
// The AIO calls have no wrappers in the C library: they go through
// syscall(). Where the interface is missing or refused (ENOSYS on an old or
// emulated kernel, EPERM under a seccomp filter, EAGAIN at the system's
// limit of contexts), the run flushes at the end only: slower, as sure.
#include "data_flush.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One flush started every this many segments, each while the next ones
// are computed.
constexpr unsigned SEGMENTS_PER_FLUSH = 2;

aio_context_t context;
bool async_refused;   // the set-up or a submission was refused: flush at the end only
bool in_flight;       // a flush started and not yet collected
unsigned segments;

// The outcome of a finished flush.
int check_flush_result(const io_event& event)
{
    if (event.res >= 0)
        return 0;
    const int error = static_cast<int>(-event.res);
    if (flush_unsupported(error)) {
        async_refused = true;
        return 0;
    }
    errno = error;
    return -1;
}

// Collects the flush in flight once it has finished: at once if it has, or,
// with `wait`, when it does. An io_getevents that fails loses the flush's
// outcome, which no later flush reports again: the run fails with it.
int collect_flush(bool wait)
{
    if (!in_flight)
        return 0;
    io_event event {};
    long collected = 0;
    do
        collected = syscall(SYS_io_getevents, context, wait ? 1L : 0L, 1L, &event, nullptr);
    while (collected < 0 && errno == EINTR);
    if (collected < 0)
        return -1;
    if (collected == 0)
        return 0;
    in_flight = false;
    return check_flush_result(event);
}

void start_flush(int fd)
{
    if (context == 0 && syscall(SYS_io_setup, 1L, &context) != 0) {
        context = 0;
        async_refused = true;
        return;
    }
    iocb request {};
    request.aio_lio_opcode = IOCB_CMD_FDSYNC;
    request.aio_fildes = static_cast<__u32>(fd);
    iocb* requests[] = {&request};
    if (syscall(SYS_io_submit, context, 1L, requests) == 1)
        in_flight = true;
    else
        async_refused = true;
}

} // namespace

int data_flush_segment(int fd)
{
    // A hint, whose result is no flush's: a writeback error shows at the
    // flushes.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (async_refused || ++segments % SEGMENTS_PER_FLUSH != 0)
        return 0;
    if (collect_flush(false) != 0)
        return -1;
    // One flush at a time: one that has not finished covers these segments
    // too, when the next is started.
    if (!in_flight)
        start_flush(fd);
    return 0;
}

int data_flush_finish(int fd)
{
    // The context stays to the end of the process, which tears it down as
    // io_destroy would.
    if (collect_flush(true) != 0)
        return -1;
    if (fdatasync(fd) != 0 && !flush_unsupported(errno))
        return -1;
    return 0;
}

// Filesystems without the attribute (or the call) refuse the ioctl: they
// have no append-only folders.
bool folder_is_append_only(int folder)
{
    int flags = 0;
    return ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}
