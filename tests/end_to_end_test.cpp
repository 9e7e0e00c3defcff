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

// The storage for the whole file is set aside once, after the header and
// before the first sample, and the file's size stays what has been written;
// each segment's writeback starts as soon as the segment is written, so
// that the flush before the name finds little left to write. Read from the
// fault library's trace of the run's fallocate, writes and writeback
// hints, on the unnamed path and on the named one.
TEST(EndToEnd, SetsTheFileAsideAndStartsEachSegmentsWriteback)
{
    if (!can_inject_faults())
        GTEST_SKIP() << "the run is traced through the fault library, which reaches only a native dynamic build";
    bool set_aside_everywhere = true;
    for (const char* const path_faults : {"", ",tmpfile=EOPNOTSUPP"}) {
        SCOPED_TRACE(*path_faults ? "named" : "unnamed");
        TempFolder folder;
        const std::string trace_path = folder.path + ".trace";
        RunOptions options;
        options.faults = "trace=" + trace_path + path_faults;
        const RunResult run = run_pinkgen(folder.path, options);
        std::istringstream trace(read_file(trace_path));
        std::remove(trace_path.c_str());
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.err;
        long long written = 0;
        int reservations = 0;
        std::vector<long long> written_back_at;
        for (std::string line; std::getline(trace, line);) {
            SCOPED_TRACE(line);
            std::istringstream fields(line);
            std::string call;
            long long size = -1;
            fields >> call;
            if (call == "fallocate") {
                long long mode = -1, offset = -1, length = -1, result = -1, blocks = -1;
                fields >> mode >> offset >> length >> result >> size >> blocks;
                ++reservations;
                EXPECT_EQ(written, static_cast<long long>(HEADER_BYTES)) << "set aside after the header only";
                EXPECT_EQ(offset, 0);
                EXPECT_EQ(length, static_cast<long long>(FILE_BYTES));
                if (result == 0)
                    EXPECT_GE(blocks * 512, static_cast<long long>(FILE_BYTES));
                else
                    set_aside_everywhere = false;
            } else if (call == "sync_file_range") {
                long long offset = -1, length = -1, flags = -1, result = -1;
                fields >> offset >> length >> flags >> result >> size;
                written_back_at.push_back(written);
            } else {
                ASSERT_EQ(call, "write");
                long long count = -1, result = -1;
                fields >> count >> result >> size;
                written += result;
            }
            ASSERT_FALSE(fields.fail());
            ASSERT_EQ(size, written) << "the file's size";
        }
        EXPECT_EQ(reservations, 1);
        EXPECT_EQ(written, static_cast<long long>(FILE_BYTES));
        std::vector<long long> segment_ends;
        for (int s = 1; s <= SEGMENT_COUNT; ++s)
            segment_ends.push_back(static_cast<long long>(segment_offset(s)));
        EXPECT_EQ(written_back_at, segment_ends);
        EXPECT_EQ(sha256_of(folder.path + "/pink3.wav"), pinned_sha256());
    }
    if (!set_aside_everywhere)
        GTEST_SKIP() << "the filesystem of TMPDIR refused to set storage aside: the size kept meanwhile is not seen";
}

namespace {

// Runs pinkgen with standard output a packet socket, which keeps each write
// a message of its own: what it printed, in how many writes. Returns the
// run's status as waitpid gives it.
int run_counting_writes(const std::string& folder, RunOptions options, std::string& out, std::size_t& writes)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "no socket pair";
        return -1;
    }
    options.stdout_fd = ends[1];
    const std::string capture = folder + ".capture";
    const pid_t pid = start_pinkgen(folder, options, capture);
    close(ends[1]);
    out.clear();
    writes = 0;
    char message[1 << 16];
    for (ssize_t got; (got = read(ends[0], message, sizeof message)) > 0; ++writes)
        out.append(message, static_cast<std::size_t>(got));
    close(ends[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        ADD_FAILURE() << "could not run pinkgen";
    std::remove((capture + ".err").c_str());
    return status;
}

} // namespace

// Under a memory limit that leaves the C library no room for standard
// output's buffer, the report still goes out in one write, as without it.
// The first limit, in steps of 64 KiB, at which the run starts at all leaves
// less room than the 132 KiB by which the C library's heap grows.
TEST(EndToEnd, ReportsInOneWriteUnderATightMemoryLimit)
{
    if (PINKGEN_SANITIZED)
        GTEST_SKIP() << "the sanitizers' runtime reserves more address space than the run needs";
    if (!std::string(PINKGEN_EMULATOR).empty())
        GTEST_SKIP() << "the emulator's own memory counts against the limit";
    TempFolder folder;
    for (rlim_t limit = rlim_t{4} << 20; limit <= rlim_t{256} << 20; limit += rlim_t{64} << 10) {
        RunOptions options;
        options.address_space_limit = limit;
        std::string out;
        std::size_t writes = 0;
        const int status = run_counting_writes(folder.path, options, out, writes);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            continue;   // too tight for the run to start
        EXPECT_EQ(out, read_file(GOLDEN_STDOUT));
        EXPECT_EQ(writes, 1u) << "at a limit of " << (limit >> 10) << " KiB";
        return;
    }
    FAIL() << "the run did not start under any limit up to 256 MiB";
}

// The run keeps the buffering that standard output was started with: in one
// piece to a socket or a pipe, line by line where the environment asked for
// it (stdbuf -oL), and unbuffered where it asked for none (stdbuf -o0), where
// each printing call writes at once: more writes than lines, as the header's
// tag line takes two.
TEST(EndToEnd, KeepsTheBufferingThatWasAskedFor)
{
    if (!can_inject_faults())
        GTEST_SKIP() << "stdbuf is preloaded, which reaches only a native dynamic build";
    struct Case {
        const char* name;
        bool line_buffered, unbuffered;
        std::size_t min_writes, max_writes;
    };
    for (const Case c : {Case{"to a socket", false, false, 1, 1}, Case{"stdbuf -oL", true, false, 74, 74},
                         Case{"stdbuf -o0", false, true, 75, 200}}) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        RunOptions options;
        options.line_buffered_stdout = c.line_buffered;
        options.unbuffered_stdout = c.unbuffered;
        std::string out;
        std::size_t writes = 0;
        const int status = run_counting_writes(folder.path, options, out, writes);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(out, read_file(GOLDEN_STDOUT));
        EXPECT_GE(writes, c.min_writes);
        EXPECT_LE(writes, c.max_writes);
    }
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

// The program's large arrays, as its symbol table names them, and how many
// whole large pages from each one's start it asks to have backed by large
// pages: the two spectra (4 MB and 16 bytes each), the samples with the
// sine table (2 MB and 8 bytes: its record's padding is not asked for) and
// the transform's tables (2.5 MB).
struct LargeArray {
    const char* symbol;
    std::uintptr_t advised_pages;
};
constexpr LargeArray LARGE_ARRAYS[] = {{"master", 2},
                                       {"work", 2},
                                       {"samples_and_table", 1},
                                       {"real_fft_steps::(anonymous namespace)::tables", 1}};
constexpr std::uintptr_t LARGE_PAGE = 2 * 1024 * 1024;

// What /proc shows of a run stopped by the fault library before it closes
// its complete file: where its large arrays are (from the symbol table and,
// for a position-independent program, its load address) and its smaps. The
// run is then let go on, and must end well.
struct StoppedRun {
    std::vector<std::uintptr_t> arrays;
    std::string smaps;
};

void stop_before_close(StoppedRun& stopped)
{
    std::vector<std::string> names;
    for (const LargeArray& array : LARGE_ARRAYS)
        names.emplace_back(array.symbol);
    const std::vector<std::uintptr_t> offsets = symbol_addresses(names);
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_NE(offsets[i], 0u) << "no symbol " << names[i] << " in " << PINKGEN_PATH;
    // A position-independent program's symbols count from its load address.
    const bool position_independent = read_file(PINKGEN_PATH).substr(16, 1) == "\x03";

    TempFolder folder;
    RunOptions options;
    options.faults = "stop_before=close";
    const std::string capture = folder.path + ".capture";
    const pid_t pid = start_pinkgen(folder.path, options, capture);
    // Whatever assertion ends this early, the run is ended and its capture
    // files go, so that a failure leaves nothing behind either.
    struct Cleanup {
        pid_t pid;
        const std::string& capture;
        bool reaped = false;
        ~Cleanup()
        {
            if (pid > 0 && !reaped) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
            std::remove((capture + ".out").c_str());
            std::remove((capture + ".err").c_str());
        }
    } cleanup{pid, capture};
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    const std::uintptr_t base = position_independent ? load_address(pid) : 0;
    stopped.smaps = read_file("/proc/" + std::to_string(pid) + "/smaps");
    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    cleanup.reaped = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (position_independent) {
        ASSERT_NE(base, 0u);
    }
    for (const std::uintptr_t offset : offsets)
        stopped.arrays.push_back(base + offset);
}

// The mappings of an smaps text whose VmFlags hold `flag`, as [begin, end).
std::vector<std::pair<std::uintptr_t, std::uintptr_t>> mappings_flagged(const std::string& smaps,
                                                                         const std::string& flag)
{
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> flagged;
    std::istringstream lines(smaps);
    std::uintptr_t begin = 0, end = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t dash = line.find('-');
        if (dash != std::string::npos && dash > 0 && line.find_first_not_of("0123456789abcdef") == dash) {
            begin = static_cast<std::uintptr_t>(std::stoull(line.substr(0, dash), nullptr, 16));
            end = static_cast<std::uintptr_t>(std::stoull(line.substr(dash + 1), nullptr, 16));
        } else if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" " + flag + " ") != std::string::npos) {
            flagged.emplace_back(begin, end);
        }
    }
    return flagged;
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
    StoppedRun run;
    ASSERT_NO_FATAL_FAILURE(stop_before_close(run));
    for (std::size_t i = 0; i < run.arrays.size(); ++i)
        EXPECT_EQ(run.arrays[i] % LARGE_PAGE, 0u) << LARGE_ARRAYS[i].symbol << " at " << std::hex << run.arrays[i];
}

// Each whole large page of each large array is advised to be backed by large
// pages: the kernel marks such a mapping "hg" in its VmFlags, whether or
// not it found a large page for it.
TEST(EndToEnd, LargePagesAreAskedForEveryLargeArray)
{
    if (!can_inject_faults())
        GTEST_SKIP() << "the run is stopped through the fault library, which reaches only a native dynamic build";
    if (std::string(NM_PATH).empty())
        SKIP_WITHOUT_CAPABILITY("the build found no nm (binutils)");
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
        GTEST_SKIP() << "this kernel has no transparent huge pages, so no advice for them";
    StoppedRun run;
    ASSERT_NO_FATAL_FAILURE(stop_before_close(run));
    const auto advised = mappings_flagged(run.smaps, "hg");
    for (std::size_t i = 0; i < run.arrays.size(); ++i)
        for (std::uintptr_t page = 0; page < LARGE_ARRAYS[i].advised_pages; ++page) {
            const std::uintptr_t begin = run.arrays[i] + page * LARGE_PAGE, end = begin + LARGE_PAGE;
            EXPECT_TRUE(std::any_of(advised.begin(), advised.end(),
                                    [=](const auto& mapping) { return mapping.first <= begin && end <= mapping.second; }))
                << "page " << page << " of " << LARGE_ARRAYS[i].symbol << " at " << std::hex << begin;
        }
}
