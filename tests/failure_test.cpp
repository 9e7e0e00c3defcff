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

constexpr char FILE_SHA256[] = "64246939a4a37155d8a3cb572f66892be80b5d1a76fb8944d457ed70c5979b68";

bool exited_with(const RunResult& run, int code)
{
    return WIFEXITED(run.status) && WEXITSTATUS(run.status) == code;
}

void write_file(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

bool has_temp_file(const std::string& folder)
{
    for (const std::string& name : folder_entries(folder))
        if (name.rfind(".pink3.wav.", 0) == 0)
            return true;
    return false;
}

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

TEST(Failure, FileSizeLimitInTheDataKeepsTheOlderFile)
{
    TempFolder folder;
    const std::string older = "an older pink3.wav\n";
    write_file(folder.path + "/pink3.wav", older);
    RunOptions options;
    options.file_size_limit = 5'000'000;
    const RunResult run = run_pinkgen(folder.path, options);
    EXPECT_TRUE(exited_with(run, 1));
    EXPECT_EQ(run.err, "pinkgen: cannot write pink3.wav: File too large\n");
    EXPECT_EQ(run.out.find("audio bytes written"), std::string::npos);
    EXPECT_EQ(read_file(folder.path + "/pink3.wav"), older);
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"pink3.wav"});
}

TEST(Failure, FolderNotWritable)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder; needs a non-root user";
    TempFolder folder;
    ASSERT_EQ(chmod(folder.path.c_str(), 0555), 0);
    const RunResult run = run_pinkgen(folder.path);
    chmod(folder.path.c_str(), 0755);
    EXPECT_TRUE(exited_with(run, 1));
    EXPECT_EQ(run.err, "pinkgen: cannot write pink3.wav: Permission denied\n");
    EXPECT_TRUE(run.out.empty());
}

// The file is complete and stays; only standard output failed.
TEST(Failure, StandardOutputFull)
{
    TempFolder folder;
    RunOptions options;
    options.stdout_path = "/dev/full";
    const RunResult run = run_pinkgen(folder.path, options);
    EXPECT_TRUE(exited_with(run, 1));
    EXPECT_EQ(run.err, "pinkgen: cannot write standard output: No space left on device\n");
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"pink3.wav"});
    EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), FILE_SHA256);
}

// Started with standard output closed, the file must not take its place.
TEST(Failure, StandardOutputClosed)
{
    TempFolder folder;
    RunOptions options;
    options.close_stdout = true;
    const RunResult run = run_pinkgen(folder.path, options);
    EXPECT_TRUE(exited_with(run, 1));
    EXPECT_EQ(run.err, "pinkgen: cannot write standard output: Bad file descriptor\n");
    EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), FILE_SHA256);
}

// Sent once the temporary file exists; a run that got to its end before the
// signal arrived is tried again.
TEST(Failure, TerminationSignalRemovesTheTemporaryFile)
{
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        bool interrupted = false;
        for (int attempt = 0; attempt < 20 && !interrupted; ++attempt) {
            TempFolder folder;
            const pid_t pid = start_pinkgen(folder.path, {}, folder.path + ".capture");
            ASSERT_GT(pid, 0);
            int status = 0;
            bool exited = false;
            while (!has_temp_file(folder.path) && !exited) {
                exited = waitpid(pid, &status, WNOHANG) == pid;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!exited) {
                kill(pid, signal_number);
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
            }
            std::remove((folder.path + ".capture.out").c_str());
            std::remove((folder.path + ".capture.err").c_str());
            if (WIFEXITED(status))
                continue;  // finished before the signal came
            interrupted = true;
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number);
            EXPECT_TRUE(folder_entries(folder.path).empty());
        }
        EXPECT_TRUE(interrupted) << "every run finished before the signal";
    }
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
    EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), FILE_SHA256);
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
        EXPECT_EQ(sha256_of(path), FILE_SHA256);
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
