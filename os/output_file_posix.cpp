// SPDX-License-Identifier: MIT
// The output file on POSIX systems.
//
// The file is pink3.wav, in the current folder, or the name that the run
// gives (output_open_at), in its folder; pink3.wav stands for either below.
//
// Where the folder's filesystem can (Linux's O_TMPFILE) and /proc lets the
// unnamed file be linked, the file is written without a name and linked into
// the folder only once every byte is written and flushed: straight to
// pink3.wav when there is none, else under a temporary name, renamed over
// pink3.wav at once, with the cleanup signals held off across the two steps.
// A failed close or rename removes the temporary name before they are let
// through again, so no ending of the process leaves a file behind, except
// SIGKILL in the instant between link and rename.
//
// Elsewhere the file is created under a temporary name of its own,
// exclusively and with the mode a plain create gives, and renamed when
// complete and flushed. Every signal whose default action ends the process
// then removes the temporary file first and ends the process as it would
// have; SIGKILL cannot be caught, and neither can the signals that the C
// library keeps for itself (32 and 33 on Linux): those leave the temporary
// file.
//
// Once the name is in place the folder is flushed, so that the name too
// survives a power cut. SIGXFSZ is ignored: a file-size limit then fails the
// write with EFBIG, which the run reports like any other failed write.
#include "output_file.h"

#include "posix_storage.h"
#include "output_leftover.h"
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

// The name that the complete file takes (OUTPUT_FILE_NAME unless the run
// names another), its folder ("." for the current one), and the temporary
// name of this run's file in that folder, once it has one.
const char* target = OUTPUT_FILE_NAME;
TempName folder_path;
TempName temp_name;
// Set while temp_name names a file of this run; read by the signal handler.
volatile std::sig_atomic_t temp_exists;
// True when the file was opened without a name (O_TMPFILE).
bool unnamed;

// ---- signals --------------------------------------------------------------

// True for the signals that end the process by default and that the run
// catches, to remove the temporary file first. False for those whose
// default action does not end the process, for SIGKILL and SIGSTOP, which
// cannot be caught, and for SIGXFSZ, which the run ignores instead (see
// above). The standard signals that every POSIX system ignores by default
// come first, then those that only some systems have or ignore.
bool signal_removes_temp(int signal_number)
{
    switch (signal_number) {
    case SIGKILL: case SIGSTOP:                                 // cannot be caught
    case SIGTSTP: case SIGTTIN: case SIGTTOU: case SIGCONT:     // stop and continue
    case SIGCHLD: case SIGURG:                                  // ignored by default
    case SIGXFSZ:
#ifdef SIGWINCH
    case SIGWINCH:                                              // ignored where it exists
#endif
#if defined(SIGINFO) && !defined(__linux__)
    case SIGINFO:       // the BSDs and macOS: Ctrl-T's status request (Linux's is SIGPWR, which ends)
#endif
#ifdef SIGTHR
    case SIGTHR:        // FreeBSD's thread signals
#endif
#ifdef SIGLIBRT
    case SIGLIBRT:
#endif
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
        if (signal_removes_temp(signal_number))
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
// background job) stays ignored. The signals that the C library keeps for
// its threads and timers refuse the handler: one of them ends the run at
// its default action and leaves the temporary file.
void install_cleanup_handlers()
{
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    action.sa_mask = cleanup_signal_set();
    for (int signal_number = 1; signal_number <= last_signal(); ++signal_number) {
        if (!signal_removes_temp(signal_number))
            continue;
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

// Held off while the temporary file and its flag change together, so that
// the handler never sees one without the other, and across the commit.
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

// Removes the named temporary file, if there is one; a failure is kept for
// the report. Called with the cleanup signals blocked.
void remove_temp_blocked()
{
    if (temp_exists) {
        if (unlink(temp_name) != 0 && errno != ENOENT)
            note_leftover(temp_name, errno);
        temp_exists = 0;
    }
}

void remove_temp()
{
    const sigset_t saved = block_cleanup_signals();
    remove_temp_blocked();
    restore_signals(saved);
}

// A name that differs from run to run and from try to try; the call that
// takes it checks that it is free.
// The target was checked to give one (set_target), so this cannot fail.
void choose_temp_name(unsigned attempt)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    (void)make_temp_name(temp_name, target, "/",
                         static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                             (static_cast<std::uint64_t>(getpid()) << 20) ^ attempt);
}

// Takes `name` as the target, with its folder, where it can have a
// temporary name beside it. Returns 0, or -1 with errno set.
int set_target(const char* name)
{
    const int folder_length = make_temp_name(temp_name, name, "/", 0);
    if (folder_length < 0)
        return -1;
    if (folder_length == 0) {
        std::memcpy(folder_path, ".", 2);
    } else {
        // "/name" lies in "/"; "dir/name" in "dir/".
        std::memcpy(folder_path, name, static_cast<std::size_t>(folder_length));
        folder_path[folder_length] = '\0';
    }
    target = name;
    return 0;
}

// A name that holds a device, a pipe or a socket (where a user may have
// meant the program to write through it) is not replaced: that would take
// it away for every other program. A symlink is replaced, as any file is.
int refuse_special_target()
{
    struct stat seen {};
    if (lstat(target, &seen) == 0 && !S_ISREG(seen.st_mode) && !S_ISLNK(seen.st_mode) && !S_ISDIR(seen.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    return 0;
}

// ---- the unnamed file -------------------------------------------------------

// The path through which the unnamed file can be linked.
void proc_path(int fd, char (&path)[32])
{
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
}

// True when /proc shows this very file, so that the commit can link it.
// Without /proc (a chroot, a sandbox, a mount namespace) it cannot be given
// a name at all: linking by descriptor alone needs a privilege that a user
// does not have.
bool can_link_unnamed(int fd)
{
    char path[32];
    proc_path(fd, path);
    struct stat own {}, seen {};
    return fstat(fd, &own) == 0 && stat(path, &seen) == 0 && own.st_dev == seen.st_dev &&
           own.st_ino == seen.st_ino;
}

// Filesystems and systems without O_TMPFILE refuse it with one of these.
bool tmpfile_unsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// What the unnamed way gives: the file; or -1, a failure with errno set;
// or -1 and `take_named_way`, where this system or folder has no unnamed
// file that could be linked.
struct UnnamedFile {
    int fd;
    bool take_named_way;
};

UnnamedFile open_unnamed()
{
    constexpr UnnamedFile NAMED_WAY = {-1, true};
#ifdef O_TMPFILE
    // The mode is reduced by the umask, as a new pink3.wav's would be.
    const int fd = open(folder_path, O_TMPFILE | O_RDWR, 0666);
    if (fd < 0)
        return tmpfile_unsupported(errno) ? NAMED_WAY : UnnamedFile{-1, false};
    if (can_link_unnamed(fd))
        return {fd, false};
    close(fd);
#endif
    return NAMED_WAY;
}

// Gives the unnamed file a temporary name in the folder. Called with the
// cleanup signals blocked.
int link_unnamed(int fd)
{
    char path[32];
    proc_path(fd, path);
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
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

// ---- the named file ---------------------------------------------------------

// Created exclusively with 0666 less the umask, the mode a plain create of
// pink3.wav gives, in one step: a filesystem that cannot change modes
// (FAT, many FUSE folders) has nothing to refuse.
int open_named()
{
    const sigset_t saved = block_cleanup_signals();
    int fd = -1;
    for (unsigned attempt = 0; attempt < NAME_ATTEMPTS && fd < 0; ++attempt) {
        choose_temp_name(attempt);
        fd = open(temp_name, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    const int error = errno;
    temp_exists = fd >= 0;
    restore_signals(saved);
    errno = error;
    return fd;
}

// ---- naming the complete file -------------------------------------------------

// The folder, open from the start, so that a folder that cannot be flushed
// fails the run before any work, and the name can be flushed once in place.
int folder = -1;

// Started with standard output (or input, or error) closed, a new
// descriptor would take its number, and the report would be printed into
// it. Returns the descriptor moved above them, or -1 with errno set (and
// `fd` closed).
int above_standard_streams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    const int moved = fcntl(fd, F_DUPFD, STDERR_FILENO + 1);
    // With the descriptor limit at 3 or below there is no number to move
    // to, which F_DUPFD reports as a bad argument.
    const int error = moved < 0 && errno == EINVAL ? EMFILE : errno;
    close(fd);
    errno = error;
    return moved;
}

// Closes the complete temporary file and renames it over pink3.wav. A close
// that fails (a network filesystem's late write error) fails the run before
// the file takes the name. Called with the cleanup signals blocked; a
// failure removes the temporary name before they are let through.
int close_and_rename(int fd)
{
    int result = close(fd);
    if (result == 0)
        result = std::rename(temp_name, target);
    if (result == 0) {
        temp_exists = 0;
    } else {
        const int error = errno;
        remove_temp_blocked();
        errno = error;
    }
    return result;
}

// Closes `fd` and fails with `error`.
int close_and_fail(int fd, int error)
{
    close(fd);
    errno = error;
    return -1;
}

// Names the complete unnamed file, with the cleanup signals blocked. Where
// no pink3.wav exists it is linked straight to that name, without any
// temporary name, and stays open (*linked_directly); else it is linked under
// a temporary name, closed and renamed over pink3.wav. An append-only folder
// lets no name go, neither the older file's nor the temporary one: there the
// run fails before it makes one.
int name_unnamed(int fd, bool* linked_directly)
{
    char path[32];
    proc_path(fd, path);
    if (linkat(AT_FDCWD, path, AT_FDCWD, target, AT_SYMLINK_FOLLOW) == 0) {
        *linked_directly = true;
        return 0;
    }
    if (errno != EEXIST)
        return close_and_fail(fd, errno);
    if (folder_is_append_only(folder))
        return close_and_fail(fd, EPERM);
    if (link_unnamed(fd) != 0)
        return close_and_fail(fd, errno);
    return close_and_rename(fd);
}

// A flush that the filesystem does not support: the storage cannot promise
// more than it has, and the run goes on.
bool flush_unsupported(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP;
}

// Before the name: the data, which the writeback hints have mostly written.
int flush_data(int fd)
{
    if (fdatasync(fd) != 0 && !flush_unsupported(errno))
        return -1;
    return 0;
}

// Once the name is in place: the folder's flush makes it last.
int flush_folder()
{
    if (fsync(folder) != 0 && !flush_unsupported(errno))
        return -1;
    return 0;
}

} // namespace

void output_install_signal_policy()
{
    std::signal(SIGXFSZ, SIG_IGN);
    install_cleanup_handlers();
}

namespace {

// The file for the target that set_target took.
int open_target()
{
    const UnnamedFile unnamed_file = open_unnamed();
    unnamed = unnamed_file.fd >= 0;
    int fd = unnamed_file.take_named_way ? open_named() : unnamed_file.fd;
    if (fd < 0)
        return -1;
    fd = above_standard_streams(fd);
    if (fd >= 0)
        folder = above_standard_streams(open(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd < 0 || folder < 0) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        remove_temp();
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

int output_open()
{
    if (set_target(OUTPUT_FILE_NAME) != 0)
        return -1;
    return open_target();
}

int output_open_at(const char* name)
{
    if (set_target(name) != 0 || refuse_special_target() != 0)
        return -1;
    return open_target();
}

void output_reserve(int fd, long long bytes)
{
    reserve_storage(fd, bytes);
}

void output_segment_written(int fd)
{
    start_writeback(fd);
}

int output_commit(int fd)
{
    // The data first: the name never stands for data that the storage may
    // still lose.
    if (flush_data(fd) != 0) {
        output_abort(fd);
        return -1;
    }
    bool linked_directly = false;
    const sigset_t saved = block_cleanup_signals();
    int result = unnamed ? name_unnamed(fd, &linked_directly) : close_and_rename(fd);
    int error = errno;
    restore_signals(saved);
    if (result == 0) {
        result = flush_folder();
        error = errno;
    }
    // The descriptor that made the link closes only now. The flush left the
    // close no data to lose, but a filesystem that stores the file only at
    // the close (some FUSE ones) reports its failure there.
    if (linked_directly && close(fd) != 0 && result == 0) {
        result = -1;
        error = errno;
    }
    close(folder);
    folder = -1;
    errno = error;
    return result;
}

void output_abort(int fd)
{
    const int error = errno;
    close(fd);
    if (folder >= 0)
        close(folder);
    folder = -1;
    remove_temp();
    errno = error;
}

// errno says it all here.
ErrorReason output_failure_reason(int, int error)
{
    return error_reason(error);
}
