// Preloaded into pinkgen by the failure tests (LD_PRELOAD) to make the faults
// that a real system makes only rarely. PINKGEN_FAULTS lists them, separated
// by commas:
//   tmpfile=ERROR          an open with O_TMPFILE fails with ERROR, as on a
//                          filesystem without it
//   write_zero_after=N     once N bytes have gone to descriptors above 2 (the
//                          output file), every write there returns 0
//   unlink=ERROR           every unlink fails with ERROR
// ERROR is EOPNOTSUPP, EACCES or EIO. Calls that no fault names go to the C
// library. Its stdio writes through internal calls, which this does not see.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Faults {
    bool parsed;
    int tmpfile_error;            // 0: none
    long long write_zero_after;   // -1: none
    int unlink_error;
};
Faults faults = {false, 0, -1, 0};
long long output_bytes;

int error_named(const char* name, std::size_t length)
{
    struct Name {
        const char* text;
        int error;
    };
    static const Name NAMES[] = {{"EOPNOTSUPP", EOPNOTSUPP}, {"EACCES", EACCES}, {"EIO", EIO}};
    for (const Name& n : NAMES)
        if (std::strlen(n.text) == length && std::strncmp(n.text, name, length) == 0)
            return n.error;
    return EIO;
}

const Faults& active_faults()
{
    if (faults.parsed)
        return faults;
    faults.parsed = true;
    const char* list = std::getenv("PINKGEN_FAULTS");
    while (list && *list) {
        const char* end = std::strchr(list, ',');
        const std::size_t length = end ? static_cast<std::size_t>(end - list) : std::strlen(list);
        const char* value = static_cast<const char*>(std::memchr(list, '=', length));
        if (value) {
            const std::size_t key_length = static_cast<std::size_t>(value - list);
            ++value;
            const std::size_t value_length = length - key_length - 1;
            if (std::strncmp(list, "tmpfile", key_length) == 0)
                faults.tmpfile_error = error_named(value, value_length);
            else if (std::strncmp(list, "write_zero_after", key_length) == 0)
                faults.write_zero_after = std::atoll(value);
            else if (std::strncmp(list, "unlink", key_length) == 0)
                faults.unlink_error = error_named(value, value_length);
        }
        list = end ? end + 1 : nullptr;
    }
    return faults;
}

template <typename Function>
Function next_symbol(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char*, int, ...);

int open_with_faults(const char* name, const char* path, int flags, mode_t mode)
{
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE && active_faults().tmpfile_error != 0) {
        errno = active_faults().tmpfile_error;
        return -1;
    }
#endif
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
    const long long limit = active_faults().write_zero_after;
    if (fd > 2 && limit >= 0) {
        if (output_bytes >= limit)
            return 0;
        const long long room = limit - output_bytes;
        if (static_cast<long long>(count) > room)
            count = static_cast<size_t>(room);
    }
    const ssize_t written = real(fd, bytes, count);
    if (fd > 2 && written > 0)
        output_bytes += written;
    return written;
}

int unlink(const char* path)
{
    static auto real = next_symbol<int (*)(const char*)>("unlink");
    if (active_faults().unlink_error != 0) {
        errno = active_faults().unlink_error;
        return -1;
    }
    return real(path);
}

} // extern "C"
