// SPDX-License-Identifier: MIT
// Runs pinkgen as a process in a folder of its own, as a user's shell would
// start it in the foreground.
#pragma once

#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// contents when the value goes.
struct TempFolder {
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path;
};

struct RunOptions {
    mode_t umask = 022;
    rlim_t file_size_limit = RLIM_INFINITY;
    rlim_t stack_limit = RLIM_INFINITY;       // kept as it is when infinite
    rlim_t open_files_limit = RLIM_INFINITY;  // kept as it is when infinite
    rlim_t address_space_limit = RLIM_INFINITY;
    std::string stdout_path;                  // empty: a capture file outside the run's folder
    int stdout_fd = -1;                       // a descriptor to take as standard output instead
    bool close_stdout = false;                // start with standard output closed
    // Standard output a pipe whose reader has gone, line-buffered (stdbuf
    // -oL): the first line ends the run by SIGPIPE, or, with SIGPIPE ignored,
    // every write fails with EPIPE.
    bool stdout_broken_pipe = false;
    bool ignore_sigpipe = false;
    bool line_buffered_stdout = false;        // stdbuf -oL (where can_inject_faults)
    bool unbuffered_stdout = false;           // stdbuf -o0 (where can_inject_faults)
    std::string faults;                       // PINKGEN_FAULTS for the preloaded fault library
    bool as_unprivileged_user = false;        // started as root: run as "nobody" (see below)
    // In a mount namespace of its own whose /proc is an empty folder, as in
    // a chroot or a build sandbox (see can_hide_proc).
    bool without_proc = false;
};

struct RunResult {
    int status = -1;   // as waitpid gives it
    std::string out;   // empty when standard output went elsewhere
    std::string err;
};

// True when faults can be injected: a native dynamic build with the library.
bool can_inject_faults();

// True where a test that lacks a capability of the machine (root, a mount,
// a loop device, a filesystem attribute) must fail instead of skipping:
// PINKGEN_REQUIRE_TOOLS is set, as CI sets it, which runs as root.
bool capabilities_required();

// Skips the test with the reason, or fails it where capabilities_required().
// Only for what CI provides; what no CI run can have by design (the
// sanitizers, an emulator, a build without the fault library) skips plainly.
#define SKIP_WITHOUT_CAPABILITY(reason)                                                         \
    do {                                                                                        \
        if (capabilities_required())                                                            \
            FAIL() << (reason) << " (PINKGEN_REQUIRE_TOOLS is set, so the test fails)";         \
        else                                                                                    \
            GTEST_SKIP() << (reason);                                                           \
    } while (0)

// Makes every mount that the test makes in `folder` (directly or through a
// program it starts) private: the test process gets, once, a mount
// namespace of its own, and no other namespace of the machine sees such a
// mount or keeps it alive after the unmount. Where "/" can be made private
// in that namespace, every mount is. Where "/" is no mount point (a
// chroot), the folder is bound onto itself as a private mount point, only
// where /proc/self/mountinfo shows the mount that holds it without a
// shared: tag; the bind goes with the value. Where neither works, `ready`
// is false and `reason` says why. Make it before the first mount in the
// folder, and let it go after the last unmount.
struct PrivateMounts {
    explicit PrivateMounts(const std::string& folder);
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;
    bool ready = false;
    std::string reason;
    std::string bound;  // the folder bound onto itself, or empty
};

// The user and group "nobody", for a test that needs to run without root's
// rights; false (with the reason) when the program or its folders are out of
// that user's reach.
bool can_run_unprivileged(std::string* reason);

// True, with the reason, where the build's runtime needs /proc itself: an
// emulator or the sanitizers' runtime. No run there can be without it.
bool runtime_needs_proc(std::string* reason);

// True when a run can be given a mount namespace without /proc: root, and a
// machine that grants it; false with the reason otherwise.
bool can_hide_proc(std::string* reason);

// Starts pinkgen in `folder` with every signal at its default action and
// none blocked, and core dumps off; the caller waits for the process.
pid_t start_pinkgen(const std::string& folder, const RunOptions& options, const std::string& capture_prefix);

// Runs pinkgen in `folder` to its end.
RunResult run_pinkgen(const std::string& folder, const RunOptions& options = {});

// True while process `pid` has its output file open: unnamed ("(deleted)")
// or under its temporary name.
bool is_writing_output(pid_t pid);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
std::vector<std::string> folder_entries(const std::string& folder);
std::string sha256_of(const std::string& path);

// The file's SHA-256, as docs/pink3.wav.sha256 gives it.
std::string pinned_sha256();
