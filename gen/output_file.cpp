#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "signal_constants.h"
#include "wave_writer.h"

namespace {

// The temporary file's name says what it is; mkstemp fills in the X's.
constexpr char TEMP_TEMPLATE[] = ".pink3.wav.XXXXXX";
char temp_name[sizeof TEMP_TEMPLATE];
// Set while temp_name names a file of this run; read by the signal handler.
volatile std::sig_atomic_t temp_exists;

constexpr int CLEANUP_SIGNALS[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};

extern "C" void remove_temp_and_reraise(int signal_number)
{
    if (temp_exists)
        unlink(temp_name);
    // The signal stays blocked until the handler returns, and then ends the
    // process as it would have without the handler.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

sigset_t cleanup_signal_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : CLEANUP_SIGNALS)
        sigaddset(&set, signal_number);
    return set;
}

// A signal that was ignored when the process started (nohup, a shell's
// background job) stays ignored.
void install_cleanup_handlers()
{
    struct sigaction action {};
    action.sa_handler = remove_temp_and_reraise;
    action.sa_mask = cleanup_signal_set();
    for (const int signal_number : CLEANUP_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
}

// The cleanup signals are held off while the temporary file and its flag
// change together, so the handler never sees one without the other.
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

mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

void remove_temp()
{
    const sigset_t saved = block_cleanup_signals();
    if (temp_exists) {
        unlink(temp_name);
        temp_exists = 0;
    }
    restore_signals(saved);
}

} // namespace

int output_open()
{
    install_cleanup_handlers();
    const sigset_t saved = block_cleanup_signals();
    std::memcpy(temp_name, TEMP_TEMPLATE, sizeof TEMP_TEMPLATE);
    int fd = mkstemp(temp_name);
    const int error = errno;
    temp_exists = fd >= 0;
    restore_signals(saved);
    if (fd < 0) {
        errno = error;
        return -1;
    }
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
    // mkstemp creates the file 0600; pink3.wav gets what a plain create gives.
    if (fchmod(fd, new_file_mode()) != 0) {
        output_abort(fd);
        return -1;
    }
    return fd;
}

int write_silence(int fd, std::int16_t* samples)
{
    std::memset(samples, 0, SILENCE_BYTES);
    return wave_write_samples(fd, samples, SILENCE_SAMPLES);
}

int output_commit(int fd)
{
    if (close(fd) != 0) {
        const int error = errno;
        remove_temp();
        errno = error;
        return -1;
    }
    const sigset_t saved = block_cleanup_signals();
    const int renamed = std::rename(temp_name, OUTPUT_FILE_NAME);
    const int error = errno;
    if (renamed != 0)
        unlink(temp_name);
    temp_exists = 0;
    restore_signals(saved);
    errno = error;
    return renamed;
}

void output_abort(int fd)
{
    const int error = errno;
    close(fd);
    remove_temp();
    errno = error;
}
