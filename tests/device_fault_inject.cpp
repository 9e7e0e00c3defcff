// SPDX-License-Identifier: MIT
// Preloaded into wine by the portability check (LD_PRELOAD) to make a device
// or network fail below the Windows build's C library, on the run's
// temporary file (a name that starts with ".pink3.wav.") only; every other
// descriptor, wine's own pipes and sockets among them, is left alone. Wine
// turns the error into one of the system's error codes. PINKGEN_DEVICE_FAULT
// names the fault:
//   write=ERROR   every write, pwrite and writev fails with ERROR
//   flush=ERROR   every fsync and fdatasync fails with ERROR
// ERROR is one of the names in ERRORS below. Anything else is a mistake of
// the check: the process says so and exits with status 125 before wine
// starts.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

int write_error;
int flush_error;

int error_named(std::string_view name)
{
    struct Name {
        std::string_view text;
        int error;
    };
    // What wine turns into a device code (EIO, EDQUOT, EFBIG, ETIMEDOUT,
    // ENOTCONN, ESTALE, ENODEV, ENOMEM), a missing device (ENXIO), a refusal
    // (EROFS), a full disk (ENOSPC), and a code that no errno names (EINVAL).
    static constexpr Name ERRORS[] = {{"EIO", EIO},           {"EDQUOT", EDQUOT},     {"EFBIG", EFBIG},
                                      {"ETIMEDOUT", ETIMEDOUT}, {"ENOTCONN", ENOTCONN}, {"ESTALE", ESTALE},
                                      {"ENODEV", ENODEV},     {"ENOMEM", ENOMEM},     {"ENXIO", ENXIO},
                                      {"EROFS", EROFS},       {"ENOSPC", ENOSPC},     {"EINVAL", EINVAL}};
    for (const Name& n : ERRORS)
        if (n.text == name)
            return n.error;
    return 0;
}

// True when `fd` is the run's temporary file.
bool is_temporary_file(int fd)
{
    char link[32];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char* base = std::strrchr(target, '/');
    return base && std::strncmp(base + 1, ".pink3.wav.", 11) == 0;
}

__attribute__((constructor)) void read_fault()
{
    const char* setting = std::getenv("PINKGEN_DEVICE_FAULT");
    const std::string_view fault = setting ? setting : "";
    const std::size_t equals = fault.find('=');
    const std::string_view call = fault.substr(0, equals);
    const int error = equals == std::string_view::npos ? 0 : error_named(fault.substr(equals + 1));
    if (error != 0 && call == "write")
        write_error = error;
    else if (error != 0 && call == "flush")
        flush_error = error;
    else {
        std::fprintf(stderr, "device_fault_inject: no fault '%s' in PINKGEN_DEVICE_FAULT\n", setting ? setting : "");
        _exit(125);
    }
}

// Fails the call with `error` when it is set and `fd` is the temporary file.
bool fails(int fd, int error)
{
    if (error == 0 || !is_temporary_file(fd))
        return false;
    errno = error;
    return true;
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (fails(fd, write_error))
        return -1;
    return real(fd, buffer, count);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (fails(fd, write_error))
        return -1;
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if (fails(fd, write_error))
        return -1;
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t writev(int fd, const struct iovec* vector, int count)
{
    static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (fails(fd, write_error))
        return -1;
    return real(fd, vector, count);
}

extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (fails(fd, flush_error))
        return -1;
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    if (fails(fd, flush_error))
        return -1;
    return real(fd);
}
