// The output file on POSIX systems.
//
// Where the folder's filesystem can (Linux's O_TMPFILE), the file is written
// without a name and linked into the folder only once every byte is written:
// under a temporary name, renamed over pink3.wav at once, with the cleanup
// signals held off across the two steps. No ending of the process leaves a
// file behind then, except SIGKILL in the instant between link and rename.
//
// Elsewhere the file is written under a temporary name from mkstemp and
// renamed when complete. Every signal whose default action ends the process
// then removes the temporary file first and ends the process as it would
// have; SIGKILL, which cannot be caught, can leave it.
//
// SIGXFSZ is ignored either way: a file-size limit then fails the write with
// EFBIG, which the run reports like any other failed write.
#include "output_file.h"

#include "temp_name.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary name of this run's file, once it has one.
TempName temp_name;
// Set while temp_name names a file of this run; read by the signal handler.
volatile std::sig_atomic_t temp_exists;
// True when the file was opened without a name (O_TMPFILE).
bool unnamed;

// ---- signals --------------------------------------------------------------

// Signals whose default action does not end the process, or that cannot be
// caught; SIGXFSZ is ignored instead (see above).
bool ends_process_by_default(int signal_number)
{
    switch (signal_number) {
    case SIGKILL: case SIGSTOP:                                 // cannot be caught
    case SIGTSTP: case SIGTTIN: case SIGTTOU: case SIGCONT:     // stop and continue
    case SIGCHLD: case SIGURG: case SIGWINCH:                   // ignored by default
    case SIGXFSZ:
        return false;
    default:
        return true;
    }
}

// The highest signal number there is; the real-time signals end the process
// by default too.
int last_signal()
{
#ifdef SIGRTMAX
    return SIGRTMAX;
#else
    return NSIG - 1;
#endif
}

sigset_t cleanup_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number = 1; signal_number <= last_signal(); ++signal_number)
        if (ends_process_by_default(signal_number))
            sigaddset(&set, signal_number);
    return set;
}

// unlink is async-signal-safe. The signal stays blocked until the handler
// returns and then ends the process by its default action; a fault signal
// returns to the faulting instruction, which raises it again.
extern "C" void remove_temp_and_reraise(int signal_number)
{
    if (temp_exists)
        unlink(temp_name);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal_number, &action, nullptr);
    raise(signal_number);
}

// A signal that was ignored when the process started (nohup, a shell's
// background job) stays ignored. Signal numbers that the C library keeps
// for itself refuse the handler, which is harmless.
void install_cleanup_handlers()
{
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    action.sa_mask = cleanup_signal_set();
    for (int signal_number = 1; signal_number <= last_signal(); ++signal_number) {
        if (!ends_process_by_default(signal_number))
            continue;
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

// Held off while the temporary file and its flag change together, so that
// the handler never sees one without the other.
sigset_t block_cleanup_signals()
{
    const sigset_t set = cleanup_signal_set();
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &set, &saved);
    return saved;
}

void restore_signals(const sigset_t& saved)
{
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// ---- the temporary name ---------------------------------------------------

mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Removes the named temporary file; a failure is kept for the report.
void remove_temp()
{
    const sigset_t saved = block_cleanup_signals();
    if (temp_exists) {
        if (unlink(temp_name) != 0 && errno != ENOENT) {
            note_leftover(temp_name, errno);
        }
        temp_exists = 0;
    }
    restore_signals(saved);
}

// A name that differs from run to run and from try to try; the link that
// takes it checks that it is free.
void choose_temp_name(unsigned attempt)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    make_temp_name(temp_name, static_cast<std::uint64_t>(now.tv_nsec) ^
                                  (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                                  (static_cast<std::uint64_t>(getpid()) << 20) ^ attempt);
}

// Gives the unnamed file a temporary name in the folder. Called with the
// cleanup signals blocked.
int link_unnamed(int fd)
{
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        choose_temp_name(attempt);
        if (linkat(AT_FDCWD, path, AT_FDCWD, temp_name, AT_SYMLINK_FOLLOW) == 0) {
            temp_exists = 1;
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

// The named way: mkstemp's file, with the mode a plain create would give.
int open_named()
{
    install_cleanup_handlers();
    const sigset_t saved = block_cleanup_signals();
    std::memcpy(temp_name, TEMP_TEMPLATE, sizeof TEMP_TEMPLATE);
    const int fd = mkstemp(temp_name);
    const int error = errno;
    temp_exists = fd >= 0;
    restore_signals(saved);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    // mkstemp creates the file 0600.
    if (fchmod(fd, new_file_mode()) != 0) {
        output_abort(fd);
        return -1;
    }
    return fd;
}

// Filesystems and systems without O_TMPFILE refuse it with one of these.
bool tmpfile_unsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

} // namespace

int output_open()
{
    std::signal(SIGXFSZ, SIG_IGN);
    int fd = -1;
#ifdef O_TMPFILE
    // The mode is reduced by the umask, as a new pink3.wav's would be.
    fd = open(".", O_TMPFILE | O_RDWR, 0666);
    unnamed = fd >= 0;
    if (fd < 0 && !tmpfile_unsupported(errno))
        return -1;
#endif
    if (fd < 0)
        fd = open_named();
    if (fd < 0)
        return -1;
    // Started with standard output (or input, or error) closed, the file
    // would take its number, and the report would be printed into it.
    if (fd <= STDERR_FILENO) {
        const int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
        if (moved < 0) {
            output_abort(fd);
            return -1;
        }
        close(fd);
        fd = moved;
    }
    return fd;
}

int output_commit(int fd)
{
    const sigset_t saved = block_cleanup_signals();
    if (unnamed && link_unnamed(fd) != 0) {
        const int error = errno;
        close(fd);
        restore_signals(saved);
        errno = error;
        return -1;
    }
    // A close that fails (a network filesystem's late write error) fails
    // the run before the file takes the name.
    int result = close(fd);
    if (result == 0)
        result = std::rename(temp_name, OUTPUT_FILE_NAME);
    const int error = errno;
    if (result == 0)
        temp_exists = 0;
    restore_signals(saved);
    if (result != 0)
        remove_temp();
    errno = error;
    return result;
}

void output_abort(int fd)
{
    const int error = errno;
    close(fd);
    remove_temp();
    errno = error;
}
