// SPDX-License-Identifier: MIT
// Preloaded into pinkgen by the failure tests (LD_PRELOAD) to make the faults
// that a real system makes only rarely. PINKGEN_FAULTS lists them, separated
// by commas:
//   tmpfile=ERROR          an open with O_TMPFILE fails with ERROR, as on a
//                          filesystem without it
//   taken=N                the first N temporary names that the run tries
//                          to take (an exclusive create, or a link, of a
//                          name beginning ".pink3.wav.") are taken just
//                          before by someone else: the library makes an
//                          empty file of that name, which the call finds
//   write_zero_after=N     once N bytes have gone to descriptors above 2 (the
//                          output file), every write there returns 0
//   write_short_at=N       the one write there that would go past byte N
//                          writes only up to it and returns that count; the
//                          writes after it are whole
//   write_interrupted_at=N the first write there once N bytes have gone
//                          writes nothing and fails with EINTR, as one that
//                          a signal interrupts; the writes after it are whole
//   unlink=ERROR           every unlink fails with ERROR
//   link=ERROR             every linkat fails with ERROR
//   rename=ERROR           every rename fails with ERROR
//   close=ERROR            every close of a descriptor above 2 closes it and
//                          then fails with ERROR, as a network filesystem's
//                          late write error does
//   fallocate=ERROR        every fallocate fails with ERROR, as on a
//                          filesystem that cannot set storage aside, or
//                          one too full for the whole file
//   fdatasync=ERROR        every fdatasync fails with ERROR, as when the
//                          storage refuses the data at writeback
//   folder_fsync=ERROR     every fsync of a folder fails with ERROR
//   getflags=ERROR         every ioctl FS_IOC_GETFLAGS (a file's attributes)
//                          fails with ERROR, as on a filesystem without them
//   stop_before=CALL       the process stops itself (SIGSTOP) before each
//                          rename, or each close of a descriptor above 2
//                          open for writing (CALL is rename or close: the
//                          output file's), so that a test can send
//                          a signal at that very point
//   trace=PATH             appends a line to PATH after each fallocate,
//                          sync_file_range and write to a descriptor above
//                          2, with the call's arguments, its result and the
//                          file's size and blocks of 512 bytes then:
//                          "fallocate MODE OFFSET LENGTH RESULT SIZE
//                          BLOCKS", "sync_file_range OFFSET LENGTH FLAGS
//                          RESULT SIZE BLOCKS" and "write COUNT RESULT SIZE
//                          BLOCKS"; PATH holds no comma
// ERROR is one of the names in ERRORS below. An unknown key, error name or
// call is a mistake of the test: the process says so and exits with status
// 125 before main. Calls that no fault names go to the C library. Its stdio
// writes through internal calls, which this does not see.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

enum class StopPoint { none, rename, close };

struct Faults {
    int tmpfile_error;            // 0: none
    long long names_taken;        // still to take
    long long write_zero_after;   // -1: none
    long long write_short_at;     // -1: none
    long long write_interrupted_at;   // -1: none
    int unlink_error;
    int link_error;
    int rename_error;
    int close_error;
    int fallocate_error;
    int fdatasync_error;
    int folder_fsync_error;
    int getflags_error;
    StopPoint stop_before;
};
Faults faults = {0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, StopPoint::none};
long long output_bytes;
// The trace's descriptor, or -1.
int trace_fd = -1;

[[noreturn]] void refuse(const char* what, std::string_view text)
{
    std::fprintf(stderr, "fault_inject: %s '%.*s' in PINKGEN_FAULTS\n", what, static_cast<int>(text.size()),
                 text.data());
    _exit(125);
}

int error_named(std::string_view name)
{
    struct Name {
        std::string_view text;
        int error;
    };
    static constexpr Name ERRORS[] = {{"EOPNOTSUPP", EOPNOTSUPP}, {"EACCES", EACCES}, {"EIO", EIO},
                                      {"EPERM", EPERM},           {"EXDEV", EXDEV},   {"EBUSY", EBUSY},
                                      {"ENOSPC", ENOSPC},         {"ENOENT", ENOENT},
                                      {"EINVAL", EINVAL},         {"ENOTTY", ENOTTY}};
    for (const Name& n : ERRORS)
        if (n.text == name)
            return n.error;
    refuse("unknown error name", name);
}

long long count_named(std::string_view text)
{
    long long count = 0;
    if (text.empty())
        refuse("no count", text);
    for (const char c : text) {
        if (c < '0' || c > '9')
            refuse("not a count", text);
        count = 10 * count + (c - '0');
    }
    return count;
}

StopPoint stop_named(std::string_view call)
{
    if (call == "rename")
        return StopPoint::rename;
    if (call == "close")
        return StopPoint::close;
    refuse("unknown call to stop before", call);
}

template <typename Function>
Function next_symbol(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void open_trace(std::string_view path)
{
    static auto real_open = next_symbol<int (*)(const char*, int, ...)>("open");
    char name[4096];
    if (path.size() >= sizeof name)
        refuse("too long a trace path", path);
    path.copy(name, path.size());
    name[path.size()] = '\0';
    trace_fd = real_open(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (trace_fd < 0)
        refuse("cannot open the trace", path);
}

// One line of the trace, with the size of the file behind `fd` (and its
// blocks) appended, written past the interposed write.
void trace(int fd, const char* format, ...)
{
    if (trace_fd < 0)
        return;
    static auto real_write = next_symbol<ssize_t (*)(int, const void*, size_t)>("write");
    const int error = errno;
    char line[160];
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    struct stat info {};
    fstat(fd, &info);
    length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length), " %lld %lld\n",
                            static_cast<long long>(info.st_size), static_cast<long long>(info.st_blocks));
    (void)real_write(trace_fd, line, static_cast<size_t>(length));
    errno = error;
}

void set_fault(std::string_view key, std::string_view value)
{
    if (key == "tmpfile")
        faults.tmpfile_error = error_named(value);
    else if (key == "taken")
        faults.names_taken = count_named(value);
    else if (key == "write_zero_after")
        faults.write_zero_after = count_named(value);
    else if (key == "write_short_at")
        faults.write_short_at = count_named(value);
    else if (key == "write_interrupted_at")
        faults.write_interrupted_at = count_named(value);
    else if (key == "unlink")
        faults.unlink_error = error_named(value);
    else if (key == "link")
        faults.link_error = error_named(value);
    else if (key == "rename")
        faults.rename_error = error_named(value);
    else if (key == "close")
        faults.close_error = error_named(value);
    else if (key == "fallocate")
        faults.fallocate_error = error_named(value);
    else if (key == "fdatasync")
        faults.fdatasync_error = error_named(value);
    else if (key == "folder_fsync")
        faults.folder_fsync_error = error_named(value);
    else if (key == "getflags")
        faults.getflags_error = error_named(value);
    else if (key == "stop_before")
        faults.stop_before = stop_named(value);
    else if (key == "trace")
        open_trace(value);
    else
        refuse("unknown fault", key);
}

// Read before main, so that a mistake shows before the run does anything.
__attribute__((constructor)) void read_faults()
{
    const char* list = std::getenv("PINKGEN_FAULTS");
    std::string_view rest = list ? list : "";
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            refuse("no value for", item);
        set_fault(item.substr(0, equals), item.substr(equals + 1));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
}

int fail_with(int error)
{
    errno = error;
    return -1;
}

using OpenFunction = int (*)(const char*, int, ...);

// Someone else takes `path` first, while names are still to be taken and
// it is a temporary name (its last part begins ".pink3.wav.").
void take_name(const char* path)
{
    const std::string_view full = path;
    const std::size_t slash = full.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? full : full.substr(slash + 1);
    if (faults.names_taken <= 0 || last.rfind(".pink3.wav.", 0) != 0)
        return;
    --faults.names_taken;
    static auto real_open = next_symbol<OpenFunction>("open");
    static auto real_close = next_symbol<int (*)(int)>("close");
    const int error = errno;
    const int fd = real_open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
        real_close(fd);
    errno = error;
}

int open_with_faults(const char* name, const char* path, int flags, mode_t mode)
{
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE && faults.tmpfile_error != 0)
        return fail_with(faults.tmpfile_error);
#endif
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL))
        take_name(path);
    static OpenFunction real_open = nullptr;
    static OpenFunction real_open64 = nullptr;
    OpenFunction& real = name[4] == '6' ? real_open64 : real_open;
    if (!real)
        real = next_symbol<OpenFunction>(name);
    return real(path, flags, mode);
}

mode_t mode_argument(int flags, va_list arguments)
{
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(arguments, int));
#endif
    return (flags & O_CREAT) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with_faults("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return open_with_faults("open64", path, flags, mode);
}

ssize_t write(int fd, const void* bytes, size_t count)
{
    static auto real = next_symbol<ssize_t (*)(int, const void*, size_t)>("write");
    const long long limit = faults.write_zero_after;
    if (fd > 2 && limit >= 0) {
        if (output_bytes >= limit)
            return 0;
        const long long room = limit - output_bytes;
        if (static_cast<long long>(count) > room)
            count = static_cast<size_t>(room);
    }
    // Each of these faults happens once; -2 marks it done.
    if (fd > 2 && faults.write_interrupted_at >= 0 && output_bytes >= faults.write_interrupted_at) {
        faults.write_interrupted_at = -2;
        return fail_with(EINTR);
    }
    if (fd > 2 && faults.write_short_at > output_bytes &&
        output_bytes + static_cast<long long>(count) > faults.write_short_at) {
        count = static_cast<size_t>(faults.write_short_at - output_bytes);
        faults.write_short_at = -2;
    }
    const ssize_t written = real(fd, bytes, count);
    if (fd > 2 && written > 0)
        output_bytes += written;
    if (fd > 2)
        trace(fd, "write %zu %zd", count, written);
    return written;
}

int unlink(const char* path)
{
    static auto real = next_symbol<int (*)(const char*)>("unlink");
    if (faults.unlink_error != 0)
        return fail_with(faults.unlink_error);
    return real(path);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags)
{
    static auto real = next_symbol<int (*)(int, const char*, int, const char*, int)>("linkat");
    if (faults.link_error != 0)
        return fail_with(faults.link_error);
    take_name(to);
    return real(from_folder, from, to_folder, to, flags);
}

int rename(const char* from, const char* to)
{
    static auto real = next_symbol<int (*)(const char*, const char*)>("rename");
    if (faults.stop_before == StopPoint::rename)
        raise(SIGSTOP);
    if (faults.rename_error != 0)
        return fail_with(faults.rename_error);
    return real(from, to);
}

int close(int fd)
{
    static auto real = next_symbol<int (*)(int)>("close");
    if (fd > 2 && faults.stop_before == StopPoint::close && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY)
        raise(SIGSTOP);
    const int result = real(fd);
    if (fd > 2 && result == 0 && faults.close_error != 0)
        return fail_with(faults.close_error);
    return result;
}

int fallocate(int fd, int mode, off_t offset, off_t length)
{
    static auto real = next_symbol<int (*)(int, int, off_t, off_t)>("fallocate");
    const int result = faults.fallocate_error != 0 ? fail_with(faults.fallocate_error) : real(fd, mode, offset, length);
    trace(fd, "fallocate %d %lld %lld %d", mode, static_cast<long long>(offset), static_cast<long long>(length), result);
    return result;
}

// The same call where off_t is 32 bits and the program asks for 64.
int fallocate64(int fd, int mode, off64_t offset, off64_t length)
{
    static auto real = next_symbol<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    const int result = faults.fallocate_error != 0 ? fail_with(faults.fallocate_error) : real(fd, mode, offset, length);
    trace(fd, "fallocate %d %lld %lld %d", mode, static_cast<long long>(offset), static_cast<long long>(length), result);
    return result;
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags)
{
    static auto real = next_symbol<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
    const int result = real(fd, offset, length, flags);
    trace(fd, "sync_file_range %lld %lld %u %d", static_cast<long long>(offset), static_cast<long long>(length), flags,
          result);
    return result;
}

int fdatasync(int fd)
{
    static auto real = next_symbol<int (*)(int)>("fdatasync");
    if (faults.fdatasync_error != 0)
        return fail_with(faults.fdatasync_error);
    return real(fd);
}

int fsync(int fd)
{
    static auto real = next_symbol<int (*)(int)>("fsync");
    struct stat info {};
    if (faults.folder_fsync_error != 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
        return fail_with(faults.folder_fsync_error);
    return real(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    static auto real = next_symbol<int (*)(int, unsigned long, ...)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == FS_IOC_GETFLAGS && faults.getflags_error != 0)
        return fail_with(faults.getflags_error);
    return real(fd, request, argument);
}

} // extern "C"
