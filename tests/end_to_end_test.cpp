// SPDX-License-Identifier: MIT
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "run_pinkgen.h"
#include "signal_constants.h"
#include "test_support.h"

namespace {

// The file's layout as the program plans it (signal_constants.h), and the
// size that it must come to.
constexpr std::size_t HEADER_BYTES = sizeof RUN_HEADER_BYTES;
constexpr std::size_t FILE_BYTES = HEADER_BYTES + SEGMENT_COUNT * std::size_t{SEGMENT_BYTES + SILENCE_BYTES};
static_assert(FILE_BYTES == 36376876);


std::size_t segment_offset(int s)
{
    return HEADER_BYTES + static_cast<std::size_t>(s) * (SEGMENT_BYTES + SILENCE_BYTES);
}

// The largest sample magnitude in segment s (little-endian 16-bit samples).
int peak_of_segment(const std::string& file, int s)
{
    int peak = 0;
    const std::size_t begin = segment_offset(s);
    for (std::size_t i = begin; i < begin + SEGMENT_BYTES; i += 2) {
        const auto u = static_cast<std::uint16_t>(static_cast<unsigned char>(file[i]) |
                                                  static_cast<unsigned char>(file[i + 1]) << 8);
        const int v = static_cast<std::int16_t>(u);
        peak = std::max(peak, v < 0 ? -v : v);
    }
    return peak;
}

} // namespace

TEST(EndToEnd, WritesThePinnedFileAndPrintsThe74Lines)
{
    TempFolder folder;
    const RunResult run = run_pinkgen(folder.path);
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
    EXPECT_EQ(run.out, read_file(GOLDEN_STDOUT));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder_entries(folder.path), std::vector<std::string>{"pink3.wav"});

    const std::string path = folder.path + "/pink3.wav";
    const std::string file = read_file(path);
    ASSERT_EQ(file.size(), FILE_BYTES);
    EXPECT_EQ(file.compare(0, HEADER_BYTES, reinterpret_cast<const char*>(RUN_HEADER_BYTES), HEADER_BYTES), 0);
    for (int s = 0; s < SEGMENT_COUNT; ++s) {
        SCOPED_TRACE(testing::Message() << "segment " << s);
        const std::size_t silence = segment_offset(s) + SEGMENT_BYTES;
        EXPECT_GE(file.find_first_not_of('\0', silence), silence + SILENCE_BYTES);
        // Every segment is loud, and none reaches the 16-bit limits.
        const int peak = peak_of_segment(file, s);
        EXPECT_GT(peak, 10000);
        EXPECT_LE(peak, 20102);
    }
    EXPECT_EQ(sha256_of(path), pinned_sha256());
}

// Under a memory limit that leaves the C library no room for standard
// output's buffer, the report still goes out in one write, as without it.
// The first limit, in steps of 64 KiB, at which the run starts at all leaves
// less room than the 132 KiB by which the C library's heap grows. Standard
// output is a packet socket, which keeps each write a message of its own.
TEST(EndToEnd, ReportsInOneWriteUnderATightMemoryLimit)
{
    if (PINKGEN_SANITIZED)
        GTEST_SKIP() << "the sanitizers' runtime reserves more address space than the run needs";
    if (!std::string(PINKGEN_EMULATOR).empty())
        GTEST_SKIP() << "the emulator's own memory counts against the limit";
    TempFolder folder;
    for (rlim_t limit = rlim_t{4} << 20; limit <= rlim_t{256} << 20; limit += rlim_t{64} << 10) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        RunOptions options;
        options.address_space_limit = limit;
        options.stdout_fd = ends[1];
        const pid_t pid = start_pinkgen(folder.path, options, folder.path + ".capture");
        close(ends[1]);
        std::string out;
        std::size_t writes = 0;
        char message[1 << 16];
        for (ssize_t got; (got = read(ends[0], message, sizeof message)) > 0; ++writes)
            out.append(message, static_cast<std::size_t>(got));
        close(ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            continue;   // too tight for the run to start
        EXPECT_EQ(out, read_file(GOLDEN_STDOUT));
        EXPECT_EQ(writes, 1u) << "at a limit of " << (limit >> 10) << " KiB";
        return;
    }
    FAIL() << "the run did not start under any limit up to 256 MiB";
}
