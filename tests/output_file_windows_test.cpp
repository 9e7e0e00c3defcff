// SPDX-License-Identifier: MIT
// The Windows output module's commit, seen through recording system calls
// (windows_file_calls.h): the data is flushed before the move, and the move
// replaces pink3.wav and writes through to the disk. No filesystem under
// wine shows the move's flags.
#include "output_file.h"
#include "windows_file_calls.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <io.h>

#include <gtest/gtest.h>

namespace {

struct Call {
    std::string what;   // "flush" or "move"
    HANDLE file;
    std::string from, to;
    DWORD flags;
};
std::vector<Call> calls;
DWORD failed_flush;   // the error of a flush made to fail, or ERROR_SUCCESS

BOOL WINAPI recording_flush(HANDLE file)
{
    calls.push_back({"flush", file, "", "", 0});
    if (failed_flush != ERROR_SUCCESS) {
        SetLastError(failed_flush);
        return FALSE;
    }
    return FlushFileBuffers(file);
}

BOOL WINAPI recording_move(LPCSTR from, LPCSTR to, DWORD flags)
{
    calls.push_back({"move", nullptr, from, to, flags});
    return MoveFileExA(from, to, flags);
}

// A fresh folder, the current one while the value lives, with the
// recording calls in place of the system's.
struct RecordedFolder {
    RecordedFolder()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path = std::filesystem::temp_directory_path() / (std::string("pinkgen-") + test->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directory(path);
        std::filesystem::current_path(path);
        calls.clear();
        windows_file_calls = {recording_flush, recording_move};
    }
    ~RecordedFolder()
    {
        windows_file_calls = saved_calls;
        failed_flush = ERROR_SUCCESS;
        std::filesystem::current_path(saved_folder);
        std::filesystem::remove_all(path);
    }
    RecordedFolder(const RecordedFolder&) = delete;
    RecordedFolder& operator=(const RecordedFolder&) = delete;
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        return names;
    }
    const WindowsFileCalls saved_calls = windows_file_calls;
    const std::filesystem::path saved_folder = std::filesystem::current_path();
    std::filesystem::path path;
};

// Opens the output file and writes `text` into it; returns its descriptor.
int open_with(const char* text)
{
    const int fd = output_open();
    EXPECT_GE(fd, 0);
    const auto length = static_cast<unsigned>(std::strlen(text));
    if (fd >= 0 && _write(fd, text, length) != static_cast<int>(length))
        ADD_FAILURE() << "the write of the new file failed";
    return fd;
}

} // namespace

TEST(WindowsOutputFile, FlushesTheDataThenMovesWritingThrough)
{
    RecordedFolder folder;
    const int fd = open_with("the new file");
    ASSERT_GE(fd, 0);
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    ASSERT_EQ(output_commit(fd), 0);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].what, "flush");
    EXPECT_EQ(calls[0].file, file);
    EXPECT_EQ(calls[1].what, "move");
    EXPECT_EQ(calls[1].from.rfind(".pink3.wav.", 0), 0u) << calls[1].from;
    EXPECT_EQ(calls[1].to, "pink3.wav");
    EXPECT_EQ(calls[1].flags, DWORD{MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH});
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"pink3.wav"});
    std::ifstream in(folder.path / "pink3.wav", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the new file");
}

// A flush that fails stops the commit before the move: the temporary file
// goes, and the reason is the system's.
TEST(WindowsOutputFile, FailedFlushMovesNothing)
{
    RecordedFolder folder;
    failed_flush = ERROR_DISK_FULL;
    const int fd = open_with("the new file");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(output_commit(fd), -1);
    EXPECT_EQ(errno, ENOSPC);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "flush");
    EXPECT_TRUE(folder.entries().empty());
}
