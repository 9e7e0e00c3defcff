// The output file's way to the storage on Linux.
//
// A flush at the end alone would wait for the storage below to take the
// whole file. The writeback of each segment starts as it is written
// (sync_file_range), and every fourth segment the run starts an asynchronous
// flush of the file's data through Linux AIO (IOCB_CMD_FDSYNC), which the
// kernel runs in a workqueue of its own while the run computes; the process
// keeps its one thread. The result of every flush collected during the run
// is checked, so that a storage that loses data fails the run at once.
//
// Tearing an AIO context down waits for two RCU grace periods of the kernel
// (some 20 ms each on a busy machine), at io_destroy or else at the end of
// the process. So the last flush is started as an asynchronous one too and
// the context destroyed at once, which waits for that flush and the grace
// periods together; the fdatasync that follows gives the verdict. It is
// made on a second description of the file, opened before the first flush:
// a writeback error reaches every description that was open when it
// happened, so the verdict includes what a flush whose result went with the
// context saw (the kernel reports a writeback error once per description,
// to whichever flush sees it first).
//
// The AIO calls have no wrappers in the C library: they go through
// syscall(). Where the interface is missing or refused (ENOSYS on an old or
// emulated kernel, EPERM under a seccomp filter, EAGAIN at the system's
// limit of contexts), or /proc gives no second description, the run
// flushes at the end only: slower, as sure.
#include "data_flush.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One flush started every this many segments, each while the next ones
// are computed.
constexpr unsigned SEGMENTS_PER_FLUSH = 4;

aio_context_t context;
int verdict_fd = -1;  // the second description, for the last fdatasync
bool async_refused;   // set-up or a submission refused: flush at the end only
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

// Collects the flush in flight if it has finished. An io_getevents that
// fails loses the flush's outcome: the run fails with it.
int collect_finished_flush()
{
    if (!in_flight)
        return 0;
    io_event event {};
    const long collected = syscall(SYS_io_getevents, context, 0L, 1L, &event, nullptr);
    if (collected < 0)
        return -1;
    if (collected == 0)
        return 0;
    in_flight = false;
    return check_flush_result(event);
}

bool submit_flush(int fd)
{
    iocb request {};
    request.aio_lio_opcode = IOCB_CMD_FDSYNC;
    request.aio_fildes = static_cast<__u32>(fd);
    iocb* requests[] = {&request};
    return syscall(SYS_io_submit, context, 1L, requests) == 1;
}

// The context and the second description, before the first flush.
bool set_up(int fd)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    verdict_fd = open(path, O_RDONLY | O_CLOEXEC);
    if (verdict_fd < 0)
        return false;
    // Room for the last flush beside one still in flight.
    if (syscall(SYS_io_setup, 2L, &context) != 0) {
        context = 0;
        close(verdict_fd);
        verdict_fd = -1;
        return false;
    }
    return true;
}

int flush_now(int fd)
{
    if (fdatasync(fd) != 0 && !flush_unsupported(errno))
        return -1;
    return 0;
}

} // namespace

int data_flush_segment(int fd)
{
    // A hint, whose result is no flush's: a writeback error shows at the
    // flushes.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (async_refused || ++segments % SEGMENTS_PER_FLUSH != 0)
        return 0;
    if (context == 0 && !set_up(fd)) {
        async_refused = true;
        return 0;
    }
    if (collect_finished_flush() != 0)
        return -1;
    // One flush at a time: one that has not finished covers these segments
    // too, when the next is started.
    if (!in_flight && !async_refused) {
        in_flight = submit_flush(fd);
        async_refused = !in_flight;
    }
    return 0;
}

int data_flush_finish(int fd)
{
    if (context == 0)
        return flush_now(fd);
    if (collect_finished_flush() != 0)
        return -1;
    if (!async_refused)
        (void)submit_flush(fd);
    syscall(SYS_io_destroy, context);
    context = 0;
    const int result = flush_now(verdict_fd);
    const int error = errno;
    close(verdict_fd);
    verdict_fd = -1;
    errno = error;
    return result;
}

// Filesystems without the attribute (or the call) refuse the ioctl: they
// have no append-only folders.
bool folder_is_append_only(int folder)
{
    int flags = 0;
    return ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}
