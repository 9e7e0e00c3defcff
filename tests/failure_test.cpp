// SPDX-License-Identifier: MIT
// A run either leaves a complete pink3.wav and exits 0, or reports why on
// standard error, exits 1 (or ends by its signal) and leaves the folder as it was.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_pinkgen.h"
#include "stdout_status.h"

namespace {

bool exited_with(const RunResult& run, int code)
{
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == code;
}

constexpr char OLDER_FILE[] = "an older pink3.wav\n";

// A folder holding an older pink3.wav, or nothing, that a failed run must
// leave as it was.
struct FolderWithOlderFile {
    explicit FolderWithOlderFile(bool with_older_file = true) : older(with_older_file)
    {
        if (older)
            write_file(folder.path + "/pink3.wav", OLDER_FILE);
    }
    bool left_as_it_was() const
    {
        if (!older)
            return folder_entries(folder.path).empty();
        return folder_entries(folder.path) == std::vector<std::string>{"pink3.wav"} &&
               read_file(folder.path + "/pink3.wav") == OLDER_FILE;
    }
    TempFolder folder;
    bool older;
};

// A table's rows that cannot run here, named with their reasons, for the
// skip that the test ends with once the other rows have run.
void leave_out(std::string& left_out, const std::string& row, const std::string& reason)
{
    left_out += (left_out.empty() ? "" : "; ") + row + ": " + reason;
}

// A row left out for a capability the machine lacks, which fails the test
// where capabilities_required().
void leave_out_lacking(std::string& left_out, const std::string& row, const std::string& reason)
{
    if (capabilities_required())
        ADD_FAILURE() << row << ": " << reason << " (PINKGEN_REQUIRE_TOOLS is set)";
    leave_out(left_out, row, reason);
}

} // namespace

// Runs that cannot write the file: each names the reason, exits 1, prints
// no closing line, and leaves the folder as it was. A folder that can be
// written but not read cannot be flushed (that needs it open), so the run
// refuses it too. Root may write into any folder: the folders' rows run as
// user nobody.
TEST(Failure, RefusedRunsLeaveTheFolderAsItWas)
{
    enum class Holds {
        older_file,
        a_folder_named_pink3,   // an empty folder in the file's place
        nothing,
    };
    struct Case {
        const char* name;
        Holds holds;
        mode_t folder_mode;   // 0: as made
        RunOptions options;
        const char* reason;
    };
    RunOptions file_size;
    file_size.file_size_limit = 5'000'000;
    // Standard output closed and three descriptors at most: the file takes
    // descriptor 1 and has no number above 2 to move to.
    RunOptions descriptors;
    descriptors.close_stdout = true;
    descriptors.open_files_limit = 3;
    RunOptions as_user;
    as_user.as_unprivileged_user = true;
    const Case cases[] = {
        {"output name is a folder", Holds::a_folder_named_pink3, 0, {}, "Is a directory"},
        {"file-size limit", Holds::older_file, 0, file_size, "File too large"},
        {"three descriptors", Holds::older_file, 0, descriptors, "Too many open files"},
        {"folder not writable", Holds::nothing, 0555, as_user, "Permission denied"},
        {"folder not readable", Holds::nothing, 0333, as_user, "Permission denied"},
    };
    std::string left_out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        if (c.options.open_files_limit != RLIM_INFINITY && PINKGEN_SANITIZED) {
            leave_out(left_out, c.name, "the sanitizers' runtime cannot start with three descriptors");
            continue;
        }
        if (c.options.as_unprivileged_user && !can_run_unprivileged(&reason)) {
            leave_out_lacking(left_out, c.name, reason);
            continue;
        }
        FolderWithOlderFile place(c.holds == Holds::older_file);
        const std::string output = place.folder.path + "/pink3.wav";
        if (c.holds == Holds::a_folder_named_pink3) {
            ASSERT_EQ(mkdir(output.c_str(), 0755), 0);
        }
        if (c.folder_mode != 0) {
            ASSERT_EQ(chmod(place.folder.path.c_str(), c.folder_mode), 0);
        }
        const RunResult run = run_pinkgen(place.folder.path, c.options);
        chmod(place.folder.path.c_str(), 0755);
        EXPECT_TRUE(exited_with(run, 1)) << run.status;
        EXPECT_EQ(run.err, std::string("pinkgen: cannot write pink3.wav: ") + c.reason + "\n");
        EXPECT_EQ(run.out.find("audio bytes written"), std::string::npos);
        // A folder that the run cannot use is refused before anything starts.
        if (c.folder_mode != 0) {
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
        if (c.holds == Holds::a_folder_named_pink3) {
            EXPECT_EQ(folder_entries(place.folder.path), std::vector<std::string>{"pink3.wav"});
            EXPECT_TRUE(folder_entries(output).empty());
        } else {
            EXPECT_TRUE(place.left_as_it_was());
        }
    }
    if (!left_out.empty())
        GTEST_SKIP() << "rows left out: " << left_out;
}

// Faults made by the preloaded fault library (and stdbuf's line buffering),
// on the unnamed path and on the named one (O_TMPFILE refused, as a
// filesystem without it refuses it), in a folder with an older pink3.wav
// unless the row says it is empty. Each row says how the run ends and what
// the folder holds then.
TEST(Failure, InjectedFaults)
{
    if (!can_inject_faults())
        GTEST_SKIP() << "the fault library and stdbuf are preloaded, which reaches only a native dynamic build";
    enum class Left {
        older_file,             // the folder as it was
        older_file_and_named,   // and the temporary file, named on the second line
        new_file,               // the pinned file in place of the older one
    };
    struct Case {
        const char* name;
        const char* faults;
        bool broken_pipe;    // standard output a pipe without a reader, line-buffered
        bool ignore_sigpipe;
        int exit_status;     // -1: ends by SIGPIPE
        const char* message;
        Left left;
        bool empty_folder = false;
        int taken = 0;   // temporary names taken by someone else, whose files must stay
    };
    const char* const io_error = "pinkgen: cannot write pink3.wav: Input/output error\n";
    const char* const no_space = "pinkgen: cannot write pink3.wav: No space left on device\n";
    const Case cases[] = {
        {"write returns 0", "write_zero_after=3000000", false, false, 1, io_error, Left::older_file},
        {"write returns 0, named", "tmpfile=EOPNOTSUPP,write_zero_after=3000000", false, false, 1, io_error,
         Left::older_file},
        // A write that the system cuts short, or interrupts, is carried on
        // where it stopped: the file is the pinned one.
        {"short write, then whole ones", "write_short_at=3000001", false, false, 0, "", Left::new_file},
        {"interrupted write, then whole ones", "write_interrupted_at=3000000", false, false, 0, "", Left::new_file},
        {"link fails", "link=ENOSPC", false, false, 1, no_space, Left::older_file},
        {"close fails", "close=EIO", false, false, 1, io_error, Left::older_file},
        {"close fails, named", "tmpfile=EOPNOTSUPP,close=EIO", false, false, 1, io_error, Left::older_file},
        // Linked straight to its name, the file is closed after the flushes:
        // a late error there is reported, and the file stays.
        {"close fails after the name", "close=EIO", false, false, 1, io_error, Left::new_file, true},
        {"folder attributes unknown", "getflags=ENOTTY", false, false, 0, "", Left::new_file},
        {"rename fails", "rename=EPERM", false, false, 1, "pinkgen: cannot write pink3.wav: Operation not permitted\n",
         Left::older_file},
        {"rename fails, named", "tmpfile=EOPNOTSUPP,rename=EPERM", false, false, 1,
         "pinkgen: cannot write pink3.wav: Operation not permitted\n", Left::older_file},
        {"unlink fails, named", "tmpfile=EOPNOTSUPP,write_zero_after=3000000,unlink=EACCES", false, false, 1,
         io_error, Left::older_file_and_named},
        {"named", "tmpfile=EOPNOTSUPP", false, false, 0, "", Left::new_file},
        // The storage refuses the data at writeback: the file never takes
        // the name.
        {"data flush fails", "fdatasync=EIO", false, false, 1, io_error, Left::older_file},
        {"data flush fails, disk full", "fdatasync=ENOSPC", false, false, 1, no_space, Left::older_file},
        {"data flush fails, empty folder", "fdatasync=EIO", false, false, 1, io_error, Left::older_file, true},
        {"data flush fails, named", "tmpfile=EOPNOTSUPP,fdatasync=ENOSPC", false, false, 1, no_space,
         Left::older_file},
        // The name is in place when the folder's flush fails.
        {"folder flush fails", "folder_fsync=EIO", false, false, 1, io_error, Left::new_file},
        {"folder flush fails, empty folder", "folder_fsync=EIO", false, false, 1, io_error, Left::new_file, true},
        {"folder flush fails, named", "tmpfile=EOPNOTSUPP,folder_fsync=EIO", false, false, 1, io_error,
         Left::new_file},
        // Storage that cannot be set aside ahead of the writes, or not all of
        // it: the writes find their own.
        {"storage not set aside", "fallocate=EOPNOTSUPP", false, false, 0, "", Left::new_file},
        {"storage not set aside, disk full", "fallocate=ENOSPC", false, false, 0, "", Left::new_file},
        {"storage not set aside, named", "tmpfile=EOPNOTSUPP,fallocate=EOPNOTSUPP", false, false, 0, "",
         Left::new_file, true},
        // Someone else's file under a temporary name that the run tries is
        // left alone, and the run tries another, a hundred in all.
        {"temporary names taken", "taken=3", false, false, 0, "", Left::new_file, false, 3},
        {"temporary names taken, named", "tmpfile=EOPNOTSUPP,taken=3", false, false, 0, "", Left::new_file, false, 3},
        {"every temporary name taken", "taken=100", false, false, 1, "pinkgen: cannot write pink3.wav: File exists\n",
         Left::older_file, false, 100},
        {"every temporary name taken, named", "tmpfile=EOPNOTSUPP,taken=100", false, false, 1,
         "pinkgen: cannot write pink3.wav: File exists\n", Left::older_file, false, 100},
        // Flushes the filesystem does not support: the run goes on.
        {"flushes unsupported", "fdatasync=EINVAL,folder_fsync=EINVAL", false, false, 0, "", Left::new_file},
        // Line-buffered, the first line ends the run by SIGPIPE while the
        // file is being written; with SIGPIPE ignored every line fails with
        // EPIPE, the file is completed, and the first error is reported.
        {"broken pipe", "", true, false, -1, "", Left::older_file},
        {"broken pipe, named", "tmpfile=EOPNOTSUPP", true, false, -1, "", Left::older_file},
        {"broken pipe, SIGPIPE ignored", "", true, true, 1, "pinkgen: cannot write standard output: Broken pipe\n",
         Left::new_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderWithOlderFile place(!c.empty_folder);
        RunOptions options;
        options.faults = c.faults;
        options.stdout_broken_pipe = c.broken_pipe;
        options.ignore_sigpipe = c.ignore_sigpipe;
        const RunResult run = run_pinkgen(place.folder.path, options);
        if (c.exit_status < 0) {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGPIPE) << run.status;
        } else {
            EXPECT_TRUE(exited_with(run, c.exit_status)) << run.status << " " << run.err;
        }
        // The others' files, empty as they made them, and then gone.
        int others = 0;
        for (const std::string& entry : folder_entries(place.folder.path))
            if (c.taken > 0 && entry.rfind(".pink3.wav.", 0) == 0) {
                ++others;
                EXPECT_EQ(read_file(place.folder.path + "/" + entry), "") << entry;
                std::remove((place.folder.path + "/" + entry).c_str());
            }
        EXPECT_EQ(others, c.taken);
        const std::vector<std::string> entries = folder_entries(place.folder.path);
        switch (c.left) {
        case Left::older_file:
            EXPECT_EQ(run.err, c.message);
            EXPECT_TRUE(place.left_as_it_was());
            break;
        case Left::older_file_and_named:
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].rfind(".pink3.wav.", 0), 0u);
            EXPECT_EQ(run.err, c.message + ("pinkgen: could not remove " + entries[0] + ": Permission denied\n"));
            EXPECT_EQ(read_file(place.folder.path + "/pink3.wav"), OLDER_FILE);
            break;
        case Left::new_file:
            EXPECT_EQ(run.err, c.message);
            EXPECT_EQ(entries, std::vector<std::string>{"pink3.wav"});
            EXPECT_EQ(sha256_of(place.folder.path + "/pink3.wav"), pinned_sha256());
            break;
        }
        if (c.exit_status != 0) {
            EXPECT_EQ(run.out.find("audio bytes written"), std::string::npos);
        }
    }
}

// A signal that lands while the commit fails: the run is stopped just before
// the rename or the close, receives SIGTERM and is let go on. The signals
// are held off across the commit, so SIGTERM acts only once the failure has
// removed the temporary name. pink3.wav a folder that is not empty makes the
// rename itself fail; the close fails by the fault library.
TEST(Failure, SignalDuringAFailedCommitLeavesNoTemporaryFile)
{
    if (!can_inject_faults())
        GTEST_SKIP() << "the fault library is preloaded, which reaches only a native dynamic build";
    struct Case {
        const char* name;
        const char* faults;
        bool output_name_is_a_full_folder;
    };
    const Case cases[] = {
        {"rename over a full folder", "stop_before=rename", true},
        {"rename over a full folder, named", "tmpfile=EOPNOTSUPP,stop_before=rename", true},
        {"close fails", "stop_before=close,close=EIO", false},
        {"close fails, named", "tmpfile=EOPNOTSUPP,stop_before=close,close=EIO", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::vector<std::string> before;
        if (c.output_name_is_a_full_folder) {
            ASSERT_EQ(mkdir((folder.path + "/pink3.wav").c_str(), 0755), 0);
            write_file(folder.path + "/pink3.wav/kept", "kept");
            before = {"pink3.wav"};
        } else {
            write_file(folder.path + "/pink3.wav", OLDER_FILE);
            before = {"pink3.wav"};
        }
        RunOptions options;
        options.faults = c.faults;
        const std::string capture = folder.path + ".capture";
        const pid_t pid = start_pinkgen(folder.path, options, capture);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << status << " " << read_file(capture + ".err");
        // Stopped with the file complete under its temporary name.
        const std::vector<std::string> during = folder_entries(folder.path);
        ASSERT_EQ(during.size(), 2u);
        EXPECT_EQ(during[0].rfind(".pink3.wav.", 0), 0u);
        kill(pid, SIGTERM);
        kill(pid, SIGCONT);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::remove((capture + ".out").c_str());
        std::remove((capture + ".err").c_str());
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(folder_entries(folder.path), before);
        if (c.output_name_is_a_full_folder)
            EXPECT_EQ(read_file(folder.path + "/pink3.wav/kept"), "kept");
        else
            EXPECT_EQ(read_file(folder.path + "/pink3.wav"), OLDER_FILE);
    }
}

namespace {

// Sends the signal once the run has its output open, and expects the run to
// end by it with the folder as it was. The one run that may be tried again
// is one that finished before the signal could land: exit 0 with the pinned
// file. Anything else fails.
void expect_signal_leaves_the_older_file(int signal_number, const RunOptions& options)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        FolderWithOlderFile place;
        if (options.as_unprivileged_user) {
            ASSERT_EQ(chmod(place.folder.path.c_str(), 0777), 0);
        }
        const std::string capture = place.folder.path + ".capture";
        const pid_t pid = start_pinkgen(place.folder.path, options, capture);
        ASSERT_GT(pid, 0);
        int status = 0;
        bool exited = false;
        while (!is_writing_output(pid) && !exited) {
            exited = waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!exited) {
            kill(pid, signal_number);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        const std::string err = read_file(capture + ".err");
        std::remove((capture + ".out").c_str());
        std::remove((capture + ".err").c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
            sha256_of(place.folder.path + "/pink3.wav") == pinned_sha256())
            continue;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status << " " << err;
        EXPECT_TRUE(place.left_as_it_was());
        return;
    }
    ADD_FAILURE() << "every run finished before the signal";
}

// The signals that end a process by default and that a program can catch:
// the run catches each of them to remove its temporary file first. Checked
// against every signal number there is: the others are those that cannot
// be caught (SIGKILL, SIGSTOP), those that do not end a process by default,
// SIGXFSZ, which the run ignores (a write past the file-size limit fails
// instead), and those that the C library keeps for itself, below SIGRTMIN.
std::vector<int> signals_the_run_catches()
{
    std::vector<int> caught = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                               SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
                               SIGSTKFLT,
#endif
#ifdef SIGPWR
                               SIGPWR,
#endif
                               SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        caught.push_back(signal_number);
    return caught;
}

} // namespace

// Every signal that ends the run, sent while it writes, leaves the older
// file and nothing else. The unnamed file vanishes with the process; on the
// named path (O_TMPFILE refused, as a filesystem without it refuses it) the
// handler removes the file first: every signal the run catches is sent
// there. Without /proc the run takes the named path from the start; that
// row runs as user nobody.
TEST(Failure, SignalsDuringTheRunLeaveTheOlderFile)
{
    struct Case {
        int signal_number;
        bool named;
        bool without_proc;
    };
    std::vector<Case> cases = {
        {SIGKILL, false, false}, {SIGQUIT, false, false}, {SIGUSR1, false, false},
        {SIGALRM, false, false}, {SIGRTMIN + 1, false, false},
        {SIGTERM, false, true},
    };
    // Each signal number either among the named rows or left out for its reason.
    std::vector<int> seen(static_cast<std::size_t>(SIGRTMAX) + 1, 0);
    for (const int signal_number : signals_the_run_catches()) {
        cases.push_back({signal_number, true, false});
        ++seen[static_cast<std::size_t>(signal_number)];
    }
    for (const int signal_number : {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG, SIGWINCH,
                                    SIGXFSZ})
        ++seen[static_cast<std::size_t>(signal_number)];
    for (int signal_number = SIGSYS + 1; signal_number < SIGRTMIN; ++signal_number)
        ++seen[static_cast<std::size_t>(signal_number)];
    for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number)
        ASSERT_EQ(seen[static_cast<std::size_t>(signal_number)], 1) << "signal " << signal_number;
    std::string left_out;
    for (const Case& c : cases) {
        const std::string row = std::string(strsignal(c.signal_number)) + (c.named ? ", named" : "") +
                                (c.without_proc ? ", without /proc" : "");
        SCOPED_TRACE(row);
        std::string reason;
        if (c.named && !can_inject_faults()) {
            leave_out(left_out, "the named rows", "the fault library is preloaded, which reaches only a native dynamic build");
            break;
        }
        if (c.without_proc && runtime_needs_proc(&reason)) {
            leave_out(left_out, row, reason);
            continue;
        }
        if (c.without_proc && (!can_hide_proc(&reason) || !can_run_unprivileged(&reason))) {
            leave_out_lacking(left_out, row, reason);
            continue;
        }
        RunOptions options;
        if (c.named)
            options.faults = "tmpfile=EOPNOTSUPP";
        options.without_proc = c.without_proc;
        options.as_unprivileged_user = c.without_proc;
        expect_signal_leaves_the_older_file(c.signal_number, options);
    }
    if (!left_out.empty())
        GTEST_SKIP() << "rows left out: " << left_out;
}

// Without /proc the unnamed file could never be linked: the run takes the
// named path from the start, as root and as a user.
TEST(Success, WritesThePinnedFileWithoutProc)
{
    std::string reason;
    if (runtime_needs_proc(&reason))
        GTEST_SKIP() << reason;
    if (!can_hide_proc(&reason) || !can_run_unprivileged(&reason))
        SKIP_WITHOUT_CAPABILITY(reason);
    for (const bool as_user : {false, true}) {
        SCOPED_TRACE(as_user ? "as user nobody" : "as root");
        TempFolder folder;
        ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
        RunOptions options;
        options.without_proc = true;
        options.as_unprivileged_user = as_user;
        const RunResult run = run_pinkgen(folder.path, options);
        EXPECT_TRUE(exited_with(run, 0)) << run.status << " " << run.err;
        EXPECT_EQ(run.out, read_file(GOLDEN_STDOUT));
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"pink3.wav"});
        EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), pinned_sha256());
    }
}

// The file is complete and stays; only standard output failed. (A pipe
// without a reader is among the injected faults.)
TEST(Failure, StandardOutputFailuresKeepTheFile)
{
    struct Case {
        const char* name;
        RunOptions options;
        const char* message;
        bool preloaded;   // stdbuf
    };
    RunOptions full;
    full.stdout_path = "/dev/full";
    // Started with standard output closed, the file must not take its
    // place: line-buffered, the report's lines would go into the file.
    RunOptions closed;
    closed.close_stdout = true;
    closed.line_buffered_stdout = true;
    const Case cases[] = {
        {"full", full, "pinkgen: cannot write standard output: No space left on device\n", false},
        {"closed", closed, "pinkgen: cannot write standard output: Bad file descriptor\n", true},
    };
    std::string left_out;
    for (const Case& c : cases) {
        if (c.preloaded && !can_inject_faults()) {
            leave_out(left_out, c.name, "stdbuf is preloaded, which reaches only a native dynamic build");
            continue;
        }
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const RunResult run = run_pinkgen(folder.path, c.options);
        EXPECT_TRUE(exited_with(run, 1));
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"pink3.wav"});
        EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), pinned_sha256());
    }
    if (!left_out.empty())
        GTEST_SKIP() << "rows left out: " << left_out;
}

// The first error of standard output is the one reported: a later failure
// with another error does not replace it. A failure that left no errno is
// still a failure, reported as an input/output error, never as success.
TEST(Failure, StandardOutputKeepsTheFirstError)
{
    struct Case {
        const char* name;
        int errno_at_first_note;   // -1: as the failed flush left it
        int reported;
    };
    for (const Case c : {Case{"first error kept", -1, ENOSPC}, Case{"no errno", 0, EIO}}) {
        SCOPED_TRACE(c.name);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (!std::freopen("/dev/full", "w", stdout))
                _exit(200);
            std::printf("a line\n");
            std::fflush(stdout);   // No space left on device
            if (c.errno_at_first_note >= 0)
                errno = c.errno_at_first_note;
            stdout_note_error();
            errno = EPIPE;
            stdout_note_error();
            if (stdout_finish() != -1)
                _exit(0);
            const int error = errno;
            _exit(stdout_first_error().error == error ? error : 201);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.reported)
            << "exit status " << WEXITSTATUS(status) << " (0: reported as success)";
    }
}

namespace {

bool on_path(const char* program)
{
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// A FAT image (a memory card's filesystem) mounted through FUSE in the
// test's own mount namespace, unmounted when the value goes.
struct FatCard {
    FatCard()
    {
        const std::string image = work.path + "/card.img";
        path = work.path + "/card";
        mounted = mounts.ready && mkdir(path.c_str(), 0755) == 0 &&
                  std::system(("mkfs.vfat -C " + image + " 65536 > /dev/null").c_str()) == 0 &&
                  std::system(("fusefat -o rw+ " + image + " " + path + " > /dev/null").c_str()) == 0;
    }
    ~FatCard()
    {
        if (mounted && std::system(("fusermount -u " + path).c_str()) != 0)
            ADD_FAILURE() << "could not unmount " << path;
    }
    FatCard(const FatCard&) = delete;
    FatCard& operator=(const FatCard&) = delete;
    TempFolder work;
    PrivateMounts mounts{work.path};
    std::string path;
    bool mounted = false;
};

} // namespace

// FAT has no O_TMPFILE and no modes to change: the named path, created with
// its mode in one step, replaces the older file.
TEST(Success, WritesOnAFatFilesystem)
{
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0)
        SKIP_WITHOUT_CAPABILITY("mounting a FAT image through FUSE needs root and /dev/fuse");
    ASSERT_TRUE(on_path("mkfs.vfat") && on_path("fusefat") && on_path("fusermount"))
        << "needs dosfstools, fusefat and fuse (tools/install-deps --test installs them)";
    FatCard card;
    if (!card.mounts.ready)
        SKIP_WITHOUT_CAPABILITY(card.mounts.reason);
    ASSERT_TRUE(card.mounted);
    write_file(card.path + "/pink3.wav", OLDER_FILE);
    const RunResult run = run_pinkgen(card.path);
    EXPECT_TRUE(exited_with(run, 0)) << run.status << " " << run.err;
    EXPECT_EQ(folder_entries(card.path), std::vector<std::string>{"pink3.wav"});
    EXPECT_EQ(sha256_of(card.path + "/pink3.wav"), pinned_sha256());
}

namespace {

bool shell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// The first line that `command` prints, without its line end.
std::string read_command(const std::string& command)
{
    std::FILE* pipe = popen(command.c_str(), "r");
    char line[256] = {};
    if (!pipe)
        return {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    return read ? std::string(line, std::strcspn(line, "\n")) : std::string();
}

// A folder with the append-only attribute (chattr +a), where names can be
// made but none can go; the attribute is taken off again before the folder
// goes. Where the filesystem of TMPDIR has no such attribute (a tmpfs
// before Linux 6.0), the folder becomes the root of a small ext4 filesystem
// of its own, on a loop device, mounted over it in the test's own mount
// namespace. `set` is false where neither way works.
struct AppendOnlyFolder {
    explicit AppendOnlyFolder(bool with_older_file) : place(with_older_file)
    {
        const std::string& path = place.folder.path;
        set = shell("chattr +a " + path + " 2> /dev/null");
        if (set)
            return;
        const std::string image = image_folder.path + "/ext4.img";
        mounts = std::make_unique<PrivateMounts>(path);
        mounted = mounts->ready && shell("mkfs.ext4 -q -F " + image + " 64M > /dev/null 2>&1") &&
                  shell("mount -o loop " + image + " " + path + " 2> /dev/null");
        if (!mounted)
            return;
        rmdir((path + "/lost+found").c_str());
        if (with_older_file)
            write_file(path + "/pink3.wav", OLDER_FILE);
        set = shell("chattr +a " + path + " 2> /dev/null");
    }
    ~AppendOnlyFolder()
    {
        if (set)
            shell("chattr -a " + place.folder.path);
        if (mounted)
            shell("umount " + place.folder.path);
    }
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;
    TempFolder image_folder;
    FolderWithOlderFile place;
    std::unique_ptr<PrivateMounts> mounts;  // where the image is mounted over the folder
    bool set = false;
    bool mounted = false;
};

} // namespace

// In an append-only folder the complete file is linked straight to its name
// where there is no older file. With one it cannot be replaced, and the run
// fails before it makes any name. On the named path the file has its
// temporary name from the start, which then stays, named on the second line.
TEST(Failure, AppendOnlyFolder)
{
    if (geteuid() != 0)
        SKIP_WITHOUT_CAPABILITY("the append-only attribute needs root");
    ASSERT_TRUE(on_path("chattr") && on_path("mkfs.ext4"))
        << "needs e2fsprogs (tools/install-deps --test installs it)";
    struct Case {
        const char* name;
        bool older_file;
        bool named;
        int exit_status;
    };
    const Case cases[] = {
        {"no older file", false, false, 0},
        {"an older file", true, false, 1},
        {"an older file, named", true, true, 1},
    };
    const std::string refused = "pinkgen: cannot write pink3.wav: Operation not permitted\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.named && !can_inject_faults())
            continue;  // the named path is taken through the fault library
        AppendOnlyFolder folder(c.older_file);
        if (!folder.set && folder.mounts && !folder.mounts->ready)
            SKIP_WITHOUT_CAPABILITY("the filesystem of " + folder.place.folder.path +
                                    " takes no append-only attribute, and an ext4 image cannot be mounted there: " +
                                    folder.mounts->reason);
        if (!folder.set)
            SKIP_WITHOUT_CAPABILITY("neither the filesystem of " + folder.place.folder.path +
                                    " nor an ext4 image on a loop device takes the append-only attribute");
        RunOptions options;
        if (c.named)
            options.faults = "tmpfile=EOPNOTSUPP";
        const RunResult run = run_pinkgen(folder.place.folder.path, options);
        EXPECT_TRUE(exited_with(run, c.exit_status)) << run.status << " " << run.err;
        const std::vector<std::string> entries = folder_entries(folder.place.folder.path);
        if (!c.older_file) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(entries, std::vector<std::string>{"pink3.wav"});
            EXPECT_EQ(sha256_of(folder.place.folder.path + "/pink3.wav"), pinned_sha256());
        } else if (!c.named) {
            EXPECT_EQ(run.err, refused);
            EXPECT_TRUE(folder.place.left_as_it_was());
        } else {
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_EQ(entries[0].rfind(".pink3.wav.", 0), 0u);
            EXPECT_EQ(run.err, refused + "pinkgen: could not remove " + entries[0] + ": Operation not permitted\n");
            EXPECT_EQ(read_file(folder.place.folder.path + "/pink3.wav"), OLDER_FILE);
        }
    }
    if (!can_inject_faults())
        GTEST_SKIP() << "the named row preloads the fault library, which reaches only a native dynamic build";
}

namespace {

// XFS on a loop device whose sparse backing file lies on a tmpfs that is
// then filled: every write of a run goes into the page cache, and the
// storage refuses the data at writeback, as a thin-provisioned volume out
// of space or a failing disk does. Everything is mounted in the test's own
// mount namespace, and unmounted and detached when the value goes.
struct RefusingDisk {
    RefusingDisk()
    {
        store = work.path + "/store";
        path = work.path + "/disk";
        mkdir(store.c_str(), 0755);
        mkdir(path.c_str(), 0755);
        store_mounted = mounts.ready && shell("mount -t tmpfs -o size=96m tmpfs " + store + " 2> /dev/null");
        formatted = store_mounted && shell("truncate -s 320m " + store + "/backing") &&
                    shell("mkfs.xfs -q -f " + store + "/backing > /dev/null 2>&1");
    }
    // Attaches the backing file and mounts it.
    bool attach()
    {
        device = read_command("losetup -f --show " + store + "/backing 2> /dev/null");
        return !device.empty() && (mounted = shell("mount " + device + " " + path));
    }
    // The kernel may still hold the filesystem for a moment after the run
    // (a last reference dropped by a worker): the unmount and the detach
    // are waited for, so that the next attach finds the device free.
    void detach()
    {
        for (int wait = 0; mounted && wait < 100; ++wait) {
            mounted = !shell("umount " + path + " 2> /dev/null");
            if (mounted)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!device.empty())
            shell("losetup -d " + device);
        for (int wait = 0; wait < 100 && !read_command("losetup -j " + store + "/backing").empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        device.clear();
    }
    // The rest of the tmpfs taken, so that the backing file cannot grow.
    bool fill() { return shell("dd if=/dev/zero of=" + store + "/filler bs=1M > /dev/null 2>&1 || [ -s " + store + "/filler ]"); }
    void free_store() { std::remove((store + "/filler").c_str()); }
    ~RefusingDisk()
    {
        detach();
        if (store_mounted)
            shell("umount " + store);
    }
    RefusingDisk(const RefusingDisk&) = delete;
    RefusingDisk& operator=(const RefusingDisk&) = delete;
    TempFolder work;
    PrivateMounts mounts{work.path};
    std::string store, path, device;
    bool store_mounted = false, formatted = false, mounted = false;
};

} // namespace

// Storage that refuses the data at writeback: every write succeeds, the
// flushes fail. The run fails with the reason, and with the disk attached
// again the older file is there byte for byte, with nothing else.
TEST(Failure, StorageRefusingTheDataKeepsTheOlderFile)
{
    if (geteuid() != 0 || access("/dev/loop-control", R_OK | W_OK) != 0)
        SKIP_WITHOUT_CAPABILITY("a loop device needs root and /dev/loop-control");
    ASSERT_TRUE(on_path("mkfs.xfs") && on_path("losetup"))
        << "needs xfsprogs and mount (tools/install-deps --test installs them)";
    RefusingDisk disk;
    if (!disk.mounts.ready)
        SKIP_WITHOUT_CAPABILITY(disk.mounts.reason);
    if (!disk.store_mounted)
        SKIP_WITHOUT_CAPABILITY("this machine refuses to mount a tmpfs");
    ASSERT_TRUE(disk.formatted);
    if (!disk.attach())
        SKIP_WITHOUT_CAPABILITY("no loop device can be attached here");
    write_file(disk.path + "/pink3.wav", OLDER_FILE);
    ASSERT_TRUE(shell("sync -f " + disk.path + "/pink3.wav"));
    ASSERT_TRUE(disk.fill());
    const RunResult run = run_pinkgen(disk.path);
    EXPECT_TRUE(exited_with(run, 1)) << run.status << " " << run.err;
    EXPECT_EQ(run.err.rfind("pinkgen: cannot write pink3.wav: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out.find("audio bytes written"), std::string::npos);
    disk.detach();
    disk.free_store();
    ASSERT_TRUE(disk.attach());
    EXPECT_EQ(folder_entries(disk.path), std::vector<std::string>{"pink3.wav"});
    EXPECT_EQ(read_file(disk.path + "/pink3.wav"), OLDER_FILE);
}

// The run's buffers are static: a small stack is enough.
TEST(Success, RunsWithA32KilobyteStack)
{
    if (PINKGEN_SANITIZED)
        GTEST_SKIP() << "the sanitizers' runtime needs a larger stack of its own";
    TempFolder folder;
    RunOptions options;
    options.stack_limit = 32 * 1024;
    const RunResult run = run_pinkgen(folder.path, options);
    EXPECT_TRUE(exited_with(run, 0)) << run.status << run.err;
    EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), pinned_sha256());
}

TEST(Success, TwoRunsAtOnceInOneFolder)
{
    TempFolder folder;
    const pid_t first = start_pinkgen(folder.path, {}, folder.path + ".first");
    const pid_t second = start_pinkgen(folder.path, {}, folder.path + ".second");
    int status_first = 0, status_second = 0;
    ASSERT_EQ(waitpid(first, &status_first, 0), first);
    ASSERT_EQ(waitpid(second, &status_second, 0), second);
    for (const char* name : {".first.out", ".first.err", ".second.out", ".second.err"})
        std::remove((folder.path + name).c_str());
    EXPECT_TRUE(WIFEXITED(status_first) && WEXITSTATUS(status_first) == 0);
    EXPECT_TRUE(WIFEXITED(status_second) && WEXITSTATUS(status_second) == 0);
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"pink3.wav"});
    EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), pinned_sha256());
}

// An existing file, or a symlink of that name, is replaced by a new file
// with 0666 less the umask, whatever the old one's mode, on the unnamed
// path and on the named one.
TEST(Success, ReplacesAnExistingFileWithUmaskPermissions)
{
    struct Case {
        mode_t umask;
        mode_t mode;
        bool named;   // O_TMPFILE refused, through the fault library
    };
    for (const Case c : {Case{022, 0644, false}, Case{077, 0600, false}, Case{022, 0644, true}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.umask << (c.named ? ", named" : ""));
        if (c.named && !can_inject_faults())
            continue;  // the named path is taken through the fault library
        TempFolder folder;
        const std::string path = folder.path + "/pink3.wav";
        write_file(path, "old");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        RunOptions options;
        options.umask = c.umask;
        if (c.named)
            options.faults = "tmpfile=EOPNOTSUPP";
        const RunResult run = run_pinkgen(folder.path, options);
        EXPECT_TRUE(exited_with(run, 0)) << run.err;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
        EXPECT_EQ(sha256_of(path), pinned_sha256());
    }
    TempFolder folder;
    write_file(folder.path + "/target", "kept");
    ASSERT_EQ(symlink("target", (folder.path + "/pink3.wav").c_str()), 0);
    EXPECT_TRUE(exited_with(run_pinkgen(folder.path), 0));
    EXPECT_EQ(read_file(folder.path + "/target"), "kept");
    struct stat info {};
    ASSERT_EQ(lstat((folder.path + "/pink3.wav").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    if (!can_inject_faults())
        GTEST_SKIP() << "the named row preloads the fault library, which reaches only a native dynamic build";
}
