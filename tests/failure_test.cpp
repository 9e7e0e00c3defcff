// A run either leaves a complete pink3.wav and exits 0, or reports why on
// standard error, exits 1 (or ends by its signal) and leaves the folder as it was.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run_pinkgen.h"

namespace {

bool exited_with(const RunResult& run, int code)
{
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == code;
}

constexpr char OLDER_FILE[] = "an older pink3.wav\n";

// A folder holding an older pink3.wav that a failed run must leave as it was.
struct FolderWithOlderFile {
    FolderWithOlderFile() { write_file(folder.path + "/pink3.wav", OLDER_FILE); }
    bool left_as_it_was() const
    {
        return folder_entries(folder.path) == std::vector<std::string>{"pink3.wav"} &&
               read_file(folder.path + "/pink3.wav") == OLDER_FILE;
    }
    TempFolder folder;
};

} // namespace

TEST(Failure, OutputNameIsAFolder)
{
    TempFolder folder;
    ASSERT_EQ(mkdir((folder.path + "/pink3.wav").c_str(), 0755), 0);
    const RunResult run = run_pinkgen(folder.path);
    EXPECT_TRUE(exited_with(run, 1));
    EXPECT_EQ(run.err, "pinkgen: cannot write pink3.wav: Is a directory\n");
    EXPECT_EQ(run.out.find("audio bytes written"), std::string::npos);
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"pink3.wav"});
    EXPECT_TRUE(folder_entries(folder.path + "/pink3.wav").empty());
}

// Faults in the middle of the data: the run says what failed, exits 1 and
// leaves the folder as it was (or names the file that it could not remove).
TEST(Failure, FaultsInTheRunLeaveTheOlderFile)
{
    struct Case {
        const char* name;
        RunOptions options;
        bool needs_fault_library;
        const char* message;
    };
    RunOptions size_limit;
    size_limit.file_size_limit = 5'000'000;
    RunOptions write_returns_zero;
    write_returns_zero.faults = "write_zero_after=3000000";
    RunOptions named_write_returns_zero;
    named_write_returns_zero.faults = "tmpfile=EOPNOTSUPP,write_zero_after=3000000";
    const Case cases[] = {
        {"file-size limit", size_limit, false, "pinkgen: cannot write pink3.wav: File too large\n"},
        {"write returns 0", write_returns_zero, true, "pinkgen: cannot write pink3.wav: Input/output error\n"},
        {"write returns 0, named file", named_write_returns_zero, true,
         "pinkgen: cannot write pink3.wav: Input/output error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_fault_library && !can_inject_faults())
            continue;
        FolderWithOlderFile place;
        const RunResult run = run_pinkgen(place.folder.path, c.options);
        EXPECT_TRUE(exited_with(run, 1)) << run.status;
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out.find("audio bytes written"), std::string::npos);
        EXPECT_TRUE(place.left_as_it_was());
    }
}

// Named so that the user can delete it.
TEST(Failure, TemporaryFileThatCannotBeRemovedIsNamed)
{
    if (!can_inject_faults())
        GTEST_SKIP() << "needs the preloaded fault library: a native dynamic build";
    FolderWithOlderFile place;
    RunOptions options;
    options.faults = "tmpfile=EOPNOTSUPP,write_zero_after=3000000,unlink=EACCES";
    const RunResult run = run_pinkgen(place.folder.path, options);
    EXPECT_TRUE(exited_with(run, 1));
    const std::vector<std::string> entries = folder_entries(place.folder.path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].rfind(".pink3.wav.", 0), 0u);
    EXPECT_EQ(run.err, "pinkgen: cannot write pink3.wav: Input/output error\n"
                       "pinkgen: could not remove " + entries[0] + ": Permission denied\n");
    EXPECT_EQ(read_file(place.folder.path + "/pink3.wav"), OLDER_FILE);
}

// Every signal that ends the run, sent while it writes, leaves the older
// file and nothing else: the unnamed file vanishes with the process, and the
// named one is removed by the handler. A run that got to its end before the
// signal landed is tried again.
TEST(Failure, SignalsDuringTheRunLeaveTheOlderFile)
{
    struct Case {
        int signal_number;
        bool named;   // O_TMPFILE refused, as a filesystem without it refuses it
    };
    const Case cases[] = {{SIGKILL, false}, {SIGQUIT, false}, {SIGUSR1, false}, {SIGALRM, false},
                          {SIGRTMIN + 1, false}, {SIGTERM, true}, {SIGUSR1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << strsignal(c.signal_number) << (c.named ? ", named file" : ""));
        if (c.named && !can_inject_faults())
            continue;
        RunOptions options;
        if (c.named)
            options.faults = "tmpfile=EOPNOTSUPP";
        bool interrupted = false;
        for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
            FolderWithOlderFile place;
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
                kill(pid, c.signal_number);
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
            }
            std::remove((capture + ".out").c_str());
            std::remove((capture + ".err").c_str());
            if (WIFEXITED(status))
                continue;
            interrupted = true;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
            EXPECT_TRUE(place.left_as_it_was());
        }
        EXPECT_TRUE(interrupted) << "every run finished before the signal";
    }
}

// Root may write into any folder: as root the run drops to user nobody.
TEST(Failure, FolderNotWritable)
{
    std::string reason;
    if (!can_run_unprivileged(&reason))
        GTEST_SKIP() << reason;
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
    RunOptions options;
    options.as_unprivileged_user = true;
    const RunResult run = run_pinkgen(folder.path, options);
    chmod(folder.path.c_str(), 0755);
    EXPECT_TRUE(exited_with(run, 1)) << run.status;
    EXPECT_EQ(run.err, "pinkgen: cannot write pink3.wav: Permission denied\n");
    EXPECT_TRUE(run.out.empty());
    EXPECT_TRUE(folder_entries(folder.path).empty());
}

// The file is complete and stays; only standard output failed. A broken
// pipe gives the first failed write's error, not a later one's: with line
// buffering every line fails with EPIPE, and the closing flush has nothing
// left to write.
TEST(Failure, StandardOutputFailuresKeepTheFile)
{
    struct Case {
        const char* name;
        RunOptions options;
        const char* message;
    };
    RunOptions full;
    full.stdout_path = "/dev/full";
    // Started with standard output closed, the file must not take its place.
    RunOptions closed;
    closed.close_stdout = true;
    RunOptions broken_pipe;
    broken_pipe.stdout_broken_pipe = true;
    broken_pipe.ignore_sigpipe = true;
    const Case cases[] = {
        {"full", full, "pinkgen: cannot write standard output: No space left on device\n"},
        {"closed", closed, "pinkgen: cannot write standard output: Bad file descriptor\n"},
        {"broken pipe, line-buffered", broken_pipe, "pinkgen: cannot write standard output: Broken pipe\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // stdbuf's preloaded library does not reach an emulated build.
        if (c.options.stdout_broken_pipe && !std::string(PINKGEN_EMULATOR).empty())
            continue;
        TempFolder folder;
        const RunResult run = run_pinkgen(folder.path, c.options);
        EXPECT_TRUE(exited_with(run, 1));
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"pink3.wav"});
        EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), pinned_sha256());
    }
}

// At its default action SIGPIPE ends the run at the first line, while the
// file is being written: nothing of the run stays, on either path.
TEST(Failure, BrokenPipeEndsTheRunAndLeavesTheOlderFile)
{
    // Fully buffered, the lines would go out only after the file is in place.
    if (!can_inject_faults())
        GTEST_SKIP() << "stdbuf's and the fault library's preloads reach only a native dynamic build";
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named file" : "unnamed file");
        FolderWithOlderFile place;
        RunOptions options;
        options.stdout_broken_pipe = true;
        if (named)
            options.faults = "tmpfile=EOPNOTSUPP";
        const RunResult run = run_pinkgen(place.folder.path, options);
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGPIPE) << run.status;
        EXPECT_TRUE(place.left_as_it_was());
    }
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
// with 0666 less the umask, whatever the old one's mode.
TEST(Success, ReplacesAnExistingFileWithUmaskPermissions)
{
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    for (const Case c : {Case{022, 0644}, Case{077, 0600}}) {
        SCOPED_TRACE(testing::Message() << std::oct << c.umask);
        TempFolder folder;
        const std::string path = folder.path + "/pink3.wav";
        write_file(path, "old");
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        RunOptions options;
        options.umask = c.umask;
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
}
