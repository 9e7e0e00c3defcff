// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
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
    // The storage set aside for the file before its writes is all in use: no
    // more than a few blocks of the filesystem's own lie past its end.
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_LT(static_cast<long long>(info.st_blocks) * 512, static_cast<long long>(FILE_BYTES) + 65536)
        << info.st_blocks << " blocks of 512 bytes";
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
        const std::string capture = folder.path + ".capture";
        const pid_t pid = start_pinkgen(folder.path, options, capture);
        close(ends[1]);
        std::string out;
        std::size_t writes = 0;
        char message[1 << 16];
        for (ssize_t got; (got = read(ends[0], message, sizeof message)) > 0; ++writes)
            out.append(message, static_cast<std::size_t>(got));
        close(ends[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::remove((capture + ".err").c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            continue;   // too tight for the run to start
        EXPECT_EQ(out, read_file(GOLDEN_STDOUT));
        EXPECT_EQ(writes, 1u) << "at a limit of " << (limit >> 10) << " KiB";
        return;
    }
    FAIL() << "the run did not start under any limit up to 256 MiB";
}

namespace {

// Appends to `out` what comes from the terminal's other end until `out`
// holds `lines` lines, or nothing more has come for 10 s.
void read_terminal_lines(int master, std::size_t lines, std::string& out)
{
    while (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) < lines) {
        pollfd ready = {master, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0 || (ready.revents & POLLIN) == 0)
            return;
        char chunk[4096];
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0)
            return;
        out.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace

// On a terminal the report goes out line by line, as the run goes: stopped
// by the fault library before it closes the complete file, the run has
// already shown every line but the closing one.
TEST(EndToEnd, ReportsLineByLineToATerminal)
{
    if (!can_inject_faults())
        GTEST_SKIP() << "the run is stopped through the fault library, which reaches only a native dynamic build";
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        SKIP_WITHOUT_CAPABILITY(std::string("a terminal needs /dev/pts, and posix_openpt fails here: ") +
                                std::strerror(errno));
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Raw, so that the lines come through as the program wrote them.
    termios mode {};
    ASSERT_EQ(tcgetattr(terminal, &mode), 0);
    cfmakeraw(&mode);
    ASSERT_EQ(tcsetattr(terminal, TCSANOW, &mode), 0);

    TempFolder folder;
    RunOptions options;
    options.stdout_fd = terminal;
    options.faults = "stop_before=close";
    const std::string capture = folder.path + ".capture";
    const pid_t pid = start_pinkgen(folder.path, options, capture);
    ASSERT_GT(pid, 0);
    close(terminal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    const std::string golden = read_file(GOLDEN_STDOUT);
    const std::string before_close = golden.substr(0, golden.rfind('\n', golden.size() - 2) + 1);
    std::string out;
    read_terminal_lines(master, 73, out);
    EXPECT_EQ(out, before_close);
    kill(pid, SIGCONT);
    read_terminal_lines(master, 74, out);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(master);
    std::remove((capture + ".err").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(out, golden);
    EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), pinned_sha256());
}

namespace {

// The addresses of the program's static arrays `names`, from its symbol
// table (nm), in the order given; 0 where one is missing.
std::vector<std::uintptr_t> symbol_addresses(const std::vector<std::string>& names)
{
    std::vector<std::uintptr_t> addresses(names.size(), 0);
    std::FILE* pipe = popen((std::string(NM_PATH) + " -C --defined-only " + PINKGEN_PATH).c_str(), "r");
    if (!pipe)
        return addresses;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line, std::strcspn(line, "\n"));
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            if (text.size() > name.size() && text.compare(text.size() - name.size(), name.size(), name) == 0 &&
                (text[text.size() - name.size() - 1] == ' ' || text[text.size() - name.size() - 1] == ':'))
                addresses[i] = static_cast<std::uintptr_t>(std::stoull(text.substr(0, text.find(' ')), nullptr, 16));
        }
    }
    pclose(pipe);
    return addresses;
}

// Where the system loaded the program in process `pid`: the start of its
// first mapping of the executable.
std::uintptr_t load_address(pid_t pid)
{
    char program[4096];
    const ssize_t length = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), program, sizeof program - 1);
    if (length <= 0)
        return 0;
    const std::string path(program, static_cast<std::size_t>(length));
    std::istringstream maps(read_file("/proc/" + std::to_string(pid) + "/maps"));
    for (std::string line; std::getline(maps, line);)
        if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            return static_cast<std::uintptr_t>(std::stoull(line.substr(0, line.find('-')), nullptr, 16));
    return 0;
}

} // namespace

// The large arrays start on a 2 MB boundary in the running program, so that
// the large pages asked for cover them: the two spectra (two pages each),
// the samples with the sine table (one page) and the transform's tables
// (one page, and small pages for their last half megabyte). A smaller
// alignment, or a load address that broke it, would leave them on small
// pages in part. Read from the run's memory map and the program's symbol
// table, stopped before it closes its file.
TEST(EndToEnd, LargeArraysStartOnLargePageBoundaries)
{
    if (!can_inject_faults())
        GTEST_SKIP() << "the run is stopped through the fault library, which reaches only a native dynamic build";
    if (std::string(NM_PATH).empty())
        SKIP_WITHOUT_CAPABILITY("the build found no nm (binutils)");
    const std::vector<std::string> arrays = {"master", "work", "samples_and_table",
                                             "real_fft_steps::(anonymous namespace)::tables"};
    const std::vector<std::uintptr_t> offsets = symbol_addresses(arrays);
    for (std::size_t i = 0; i < arrays.size(); ++i)
        ASSERT_NE(offsets[i], 0u) << "no symbol " << arrays[i] << " in " << PINKGEN_PATH;
    // A position-independent program's symbols count from its load address.
    const bool position_independent = read_file(PINKGEN_PATH).substr(16, 1) == "\x03";

    TempFolder folder;
    RunOptions options;
    options.faults = "stop_before=close";
    const std::string capture = folder.path + ".capture";
    const pid_t pid = start_pinkgen(folder.path, options, capture);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    const std::uintptr_t base = position_independent ? load_address(pid) : 0;
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::remove((capture + ".out").c_str());
    std::remove((capture + ".err").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (position_independent) {
        ASSERT_NE(base, 0u);
    }
    constexpr std::uintptr_t LARGE_PAGE = 2 * 1024 * 1024;
    for (std::size_t i = 0; i < arrays.size(); ++i)
        EXPECT_EQ((base + offsets[i]) % LARGE_PAGE, 0u) << arrays[i] << " at " << std::hex << base + offsets[i];
}
